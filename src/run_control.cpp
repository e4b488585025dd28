#include "run_control.hpp"

#include "base/console.hpp"
#include "feed/url/url.hpp"
#include "options.hpp"
#include "report/report_writer.hpp"

namespace {

constexpr OptionSpec kOptions[] = {
    {"u", OptionKind::Text, "指定 GitHub 仓库链接（必填项）", ""},
    {"r", OptionKind::Bool, "解析版本记录 releases.atom", ""},
    {"c", OptionKind::Bool, "解析提交记录 commits.atom", ""},
    {"all", OptionKind::Bool, "同时解析 releases.atom 和 commits.atom", ""},
    {"n", OptionKind::Int, "指定检查的数量", "1"},
    {"o", OptionKind::Text, "指定输出文件的目录路径（文件夹）", ""},
};

constexpr std::string_view kHelpScreen =
    "使用说明：\n"
    "  -u    指定 GitHub 仓库链接（必填项）\n"
    "  -r    解析版本记录 releases.atom\n"
    "  -c    解析提交记录 commits.atom\n"
    "  -all  同时解析 releases.atom 和 commits.atom\n"
    "  -n    指定检查的数量，默认为 1\n"
    "  -o    指定输出文件的目录路径（发布版本为releases.atom 提交记录为commits.atom）\n";
constexpr std::string_view kReleaseHeading = "=== 发布版本信息 ===\n";
constexpr std::string_view kCommitHeading = "=== 提交记录信息 ===\n";
constexpr std::string_view kReleaseFetchFailed = "解析发布版本时出错:";
constexpr std::string_view kCommitFetchFailed = "解析提交记录时出错:";

constexpr std::string_view kReleaseFeed = "releases.atom";
constexpr std::string_view kCommitFeed = "commits.atom";

// What the command line asks for once the options are read and the mode default applied.
struct Runs {
  std::string completed_address;
  bool release_run = false;
  bool commit_run = false;
  std::int32_t limit = 1;
  std::string output_dir;
};

// "LABEL ADDRESS ERROR\n". The address is shown with any password hidden, so no secret given
// on the command line ends up in a log of standard output.
void printFetchFailure(std::string_view label, std::string_view completed_address,
                       const Error &error) {
  PrintOut(std::string(label) + " " + RedactAddress(completed_address) + " " + error.message +
           "\n");
}

// The runs in their fixed order; the first failure ends them. Gives whether all succeeded.
bool makeRuns(const Runs &runs, const Fetchers &fetchers) {
  if (runs.release_run) {
    Result<std::vector<Release>> releases = fetchers.releases(runs.completed_address);
    if (!releases) {
      printFetchFailure(kReleaseFetchFailed, runs.completed_address, releases.error());
      return false;
    }
    PrintOut(kReleaseHeading);
    if (!WriteReleaseReport(*releases, runs.limit, runs.output_dir)) {
      return false;
    }
  }
  if (runs.commit_run) {
    Result<std::vector<Commit>> commits =
        fetchers.commits(commitFeedAddress(runs.completed_address));
    if (!commits) {
      // Names the completed address, not the one the commit run read.
      printFetchFailure(kCommitFetchFailed, runs.completed_address, commits.error());
      return false;
    }
    PrintOut(kCommitHeading);
    if (!WriteCommitReport(*commits, runs.limit, runs.output_dir)) {
      return false;
    }
  }
  return true;
}

} // namespace

int runMain(std::span<const std::string_view> argv, const Fetchers &fetchers) {
  // An empty argument vector is not expected from any shell; it gets an empty program name.
  const std::string_view program = argv.empty() ? std::string_view() : argv.front();
  const std::span<const std::string_view> args = argv.empty() ? argv : argv.subspan(1);

  const Result<ParsedOptions> parsed = ParseOptions(kOptions, args);
  if (!parsed) {
    PrintErr(parsed.error().message + "\n" + UsageScreen(program, kOptions));
    return kExitBadCommandLine;
  }
  if (parsed->help_requested) {
    PrintErr(UsageScreen(program, kOptions));
    return kExitSuccess;
  }
  const OptionValues &options = parsed->values;
  if (options.Text("u").empty()) {
    printHelp();
    return kExitSuccess;
  }

  const bool release_option = options.Flag("r");
  const bool commit_option = options.Flag("c");
  const bool both_option = options.Flag("all");
  Runs runs;
  // Completed from the run options as given, before the mode default below: without run
  // options the address is read unchanged.
  runs.completed_address =
      completeFeedAddress(options.Text("u"), release_option, commit_option, both_option);
  const bool mode_default = !release_option && !commit_option && !both_option;
  runs.release_run = release_option || both_option || mode_default;
  runs.commit_run = commit_option || both_option;
  runs.limit = options.Number("n");
  runs.output_dir = options.Text("o");

  return makeRuns(runs, fetchers) ? kExitSuccess : kExitFailure;
}

void printHelp() { PrintOut(kHelpScreen); }

std::string completeFeedAddress(std::string_view address, bool releaseRun, bool commitRun,
                                bool bothRuns) {
  if (address.ends_with("/releases.atom") || address.ends_with("/commits.atom")) {
    return std::string(address);
  }
  std::string_view feed;
  if (releaseRun || bothRuns) {
    feed = kReleaseFeed;
  } else if (commitRun) {
    feed = kCommitFeed;
  } else {
    return std::string(address);
  }
  if (address.ends_with('/')) {
    address.remove_suffix(1); // only one: "R//" gives "R//releases.atom"
  }
  return std::string(address) + "/" + std::string(feed);
}

std::string commitFeedAddress(std::string_view completedAddress) {
  std::string address(completedAddress);
  const std::size_t at = address.find(kReleaseFeed);
  if (at != std::string::npos) {
    address.replace(at, kReleaseFeed.size(), kCommitFeed);
  }
  return address;
}
