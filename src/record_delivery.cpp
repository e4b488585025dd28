#include "record_delivery.hpp"

#include <unistd.h> // environ, the environment the command inherits

#include "base/console.hpp"
#include "notify/child_process.hpp"
#include "notify/notify_environment.hpp"
#include "report/json_record.hpp"
#include "report/report_time.hpp"
#include "report/temporary_files.hpp"

namespace {

constexpr std::string_view kReleaseDeliveryFailed = "推送发布版本时出错: ";
constexpr std::string_view kCommitDeliveryFailed = "推送提交记录时出错: ";

const std::string &titleOf(const Release &release) { return release.Tag; }
const std::string &titleOf(const Commit &commit) { return commit.Title; }

std::string jsonOf(const Release &release, std::string_view feed) {
  return FormatReleaseJson(release, feed, JsonTarget::Plain);
}
std::string jsonOf(const Commit &commit, std::string_view feed) {
  return FormatCommitJson(commit, feed, JsonTarget::Plain);
}

template <class Record>
std::size_t deliver(const DeliverySettings &settings, std::span<const Record> shown,
                    std::string_view feed, std::string_view run, std::string_view failure_label) {
  std::vector<std::string_view> inherited;
  for (char **variable = environ; variable != nullptr && *variable != nullptr; ++variable) {
    inherited.emplace_back(*variable);
  }
  const std::vector<std::string_view> passwords(settings.passwords.begin(),
                                                settings.passwords.end());
  const std::chrono::milliseconds deadline = CommandDeadline();
  std::size_t delivered = 0;
  // A SIGTERM (SIGINT, SIGHUP) while a command runs goes on to it; what was delivered until then
  // is still written to the state before the run ends by that signal.
  const TerminationDeferred deferred;
  for (auto record = shown.rbegin(); record != shown.rend() && TerminationSignal() == 0; ++record) {
    const std::string time = FormatReportTimeRfc3339(record->Date);
    const RecordVariable variables[] = {{"GHFEED_RUN", run},
                                        {"GHFEED_TITLE", titleOf(*record)},
                                        {"GHFEED_LINK", record->URL},
                                        {"GHFEED_TIME", time},
                                        {"GHFEED_FEED", feed}};
    const std::vector<std::string> environment = NotifyEnvironment(inherited, passwords, variables);
    const ChildOutcome outcome = RunShellCommand(
        settings.command, environment, jsonOf(*record, feed), deadline, TerminationSignal);
    if (!outcome.Succeeded()) {
      PrintMessage(std::string(failure_label) + record->URL + " " + DescribeOutcome(outcome) +
                   "\n");
      break;
    }
    ++delivered;
  }
  return delivered;
}

} // namespace

std::size_t DeliverReleases(const DeliverySettings &settings, std::span<const Release> shown,
                            std::string_view feed) {
  return deliver(settings, shown, feed, "release", kReleaseDeliveryFailed);
}

std::size_t DeliverCommits(const DeliverySettings &settings, std::span<const Commit> shown,
                           std::string_view feed) {
  return deliver(settings, shown, feed, "commit", kCommitDeliveryFailed);
}
