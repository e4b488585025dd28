#include "run_control.hpp"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <optional>
#include <unordered_set>

#include <unistd.h>

#include "argument_blanking.hpp"
#include "base/ascii.hpp"
#include "base/console.hpp"
#include "base/quote.hpp"
#include "branch_name.hpp"
#include "feed/html/html_markdown.hpp"
#include "feed/html/html_text.hpp"
#include "feed/html/note_cut.hpp"
#include "feed/http/proxy_settings.hpp"
#include "feed/http/retry_policy.hpp"
#include "feed/url/url.hpp"
#include "notify/notify_environment.hpp"
#include "options.hpp"
#include "record_delivery.hpp"
#include "report/report_writer.hpp"
#include "report/state_file.hpp"
#include "report/temporary_files.hpp"

namespace {

constexpr std::string_view kEmptyValue = "empty value";
constexpr std::string_view kNotABranchName = "not a valid branch name";
constexpr std::string_view kNoCommitRun = "no commit run (give -c or -all)";
// The one variable of the environment that is the system's own: the proxy, so that its
// password need not stand on the command line.
constexpr const char *kProxyVariable = "GHFEED_PROXY";

std::optional<std::string> refuseEmpty(std::string_view value) {
  if (value.empty()) {
    return std::string(kEmptyValue);
  }
  return std::nullopt;
}

std::optional<std::string> refuseProxy(std::string_view value) {
  Result<ProxySettings> proxy = ParseProxySettings(value);
  if (!proxy) {
    return std::move(proxy.error().message);
  }
  return std::nullopt;
}

std::optional<std::string> refuseBranch(std::string_view value) {
  if (value.empty()) {
    return std::string(kEmptyValue);
  }
  if (!IsBranchName(value)) {
    return std::string(kNotABranchName);
  }
  return std::nullopt;
}

constexpr OptionSpec kOptions[] = {
    {"u", OptionKind::Text, "指定 GitHub 仓库链接（必填项）", ""},
    {"r", OptionKind::Bool, "解析版本记录 releases.atom", ""},
    {"c", OptionKind::Bool, "解析提交记录 commits.atom", ""},
    {"all", OptionKind::Bool, "同时解析 releases.atom 和 commits.atom", ""},
    {"n", OptionKind::Int, "指定检查的数量", "1"},
    {"o", OptionKind::Text, "指定输出文件的目录路径（文件夹）", ""},
    // Added later: documented in the README and the manual page, never on the usage screen,
    // which stays as it was.
    {"state", OptionKind::Text, "", "", true, INT32_MIN, INT32_MAX, refuseEmpty},
    {"text", OptionKind::Bool, "", "", true},
    {"json", OptionKind::Bool, "", "", true},
    {"proxy", OptionKind::Text, "", "", true, INT32_MIN, INT32_MAX, refuseProxy, ShownProxyAddress},
    {"timeout", OptionKind::Seconds, "", "", true},
    {"retry", OptionKind::Int, "", "", true, 0, kMaxRetries},
    {"branch", OptionKind::Text, "", "", true, INT32_MIN, INT32_MAX, refuseBranch},
    {"version", OptionKind::Bool, "", "", true},
    {"markdown", OptionKind::Bool, "", "", true},
    {"maxlen", OptionKind::Int, "", "", true, 16},
    {"notify", OptionKind::Text, "", "", true},
};

constexpr std::string_view kVersionLine = "ghfeed " GHFEED_VERSION "\n";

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

constexpr std::string_view kStateReadFailed = "读取状态文件时出错: ";
constexpr std::string_view kStateWriteFailed = "写入状态文件时出错: ";

constexpr std::string_view kReleaseFeed = "releases.atom";
constexpr std::string_view kCommitFeed = "commits.atom";

enum class NoteForm { Html, Text, Markdown };

// What the command line asks for once the options are read and the mode default applied.
struct Runs {
  std::string completed_address;
  bool release_run = false;
  bool commit_run = false;
  std::int32_t limit = 1;
  std::string output_dir;
  std::string branch;              // the commit run reads this branch's feed; empty for the default
  NoteForm notes = NoteForm::Html; // what release notes are turned into
  std::size_t max_notes = 0;       // the longest converted notes in bytes; 0 for no cut
  EchoKind echo = EchoKind::Blocks;
  JsonTarget json_target = JsonTarget::Plain;
  FetchSettings fetch;
  std::string state_path;    // the state file of -state; empty for none
  DeliverySettings delivery; // the records go to this command (-notify) when it is not empty
};

// "LABEL ADDRESS ERROR\n". The address is shown with any password hidden, so no secret given
// on the command line ends up in a log of standard output.
void printFetchFailure(std::string_view label, std::string_view completed_address,
                       const Error &error) {
  PrintMessage(std::string(label) + " " + RedactAddress(completed_address) + " " + error.message +
               "\n");
}

// A branch name as path segments: every byte but the unreserved characters, the
// sub-delimiters, ":", "@" and "/" percent-encoded, so a name with "#", "?", "%" or spaces
// still names the branch and "release/2.x" keeps its slash.
std::string encodeBranch(std::string_view name) {
  constexpr std::string_view kKept = "-._~!$&'()*+,;=:@/";
  std::string encoded;
  for (char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (IsAsciiAlnum(c) || kKept.find(c) != std::string_view::npos) {
      encoded += c;
    } else {
      encoded += '%';
      AppendUpperHex(encoded, byte, 2);
    }
  }
  return encoded;
}

// The number of records a run shows: the first `limit` ones.
template <class Record>
std::size_t shownCount(const Runs &runs, const std::vector<Record> &records) {
  return runs.limit <= 0 ? 0 : std::min(records.size(), static_cast<std::size_t>(runs.limit));
}

// The release notes of the records that will be shown, converted and cut to their length.
void convertNotes(std::vector<Release> &releases, const Runs &runs) {
  const std::size_t shown = shownCount(runs, releases);
  for (std::size_t i = 0; i < shown; ++i) {
    std::string &notes = releases[i].Content;
    notes = runs.notes == NoteForm::Markdown ? HtmlToMarkdown(notes) : HtmlToText(notes);
    if (runs.max_notes > 0) {
      notes = CutNotes(notes, runs.max_notes, runs.notes == NoteForm::Markdown);
    }
  }
}

// Options that cannot go together, or one that needs another: the message of a bad command
// line, or nothing.
std::optional<std::string> conflictingOptions(const OptionValues &options) {
  if (options.Flag("markdown") && options.Flag("text")) {
    return InvalidValueMessage("true", "markdown", "cannot be used with -text");
  }
  if (!options.Written("maxlen").empty() && !options.Flag("text") && !options.Flag("markdown")) {
    return InvalidValueMessage(options.Written("maxlen"), "maxlen", "needs -text or -markdown");
  }
  return std::nullopt;
}

// The keys a run read, handed to the state file once that run has done its part.
struct ReadFeed {
  std::string address; // as the state file names it: without a password
  std::string_view run;
  std::vector<std::string> keys;
};

// The state file of a run and what the runs hand it: each feed's keys once its run has done
// its part. It is saved on every way out: every entry that the feeds of those runs hold now
// counts as seen and what left them is forgotten (but for records a failed delivery left
// undelivered), while a failed run's feed keeps its keys, and so do other feeds sharing the
// file. A delivered record is thus never delivered again, and a run that succeeded is not
// reported again because the other one failed.
struct StateUpdate {
  std::optional<StateFile> file;
  std::vector<ReadFeed> ready;

  // Gives `succeeded`, made false when the state cannot be written.
  bool Finish(bool succeeded) {
    if (!file) {
      return succeeded;
    }
    for (const ReadFeed &feed : ready) {
      file->Replace(feed.address, feed.run, feed.keys);
    }
    ready.clear();
    if (Status saved = file->Save(); !saved) {
      PrintMessage(std::string(kStateWriteFailed) + saved.error().message + "\n");
      return false;
    }
    return succeeded;
  }
};

std::string keyOf(const Release &release, std::string_view feed) {
  return StateKey(feed, "release", release.URL, release.Tag, release.Date);
}

std::string keyOf(const Commit &commit, std::string_view feed) {
  return StateKey(feed, "commit", commit.URL, commit.Title, commit.Date);
}

// With a state file: notes the keys of every record, and keeps only the records not seen.
template <class Record>
ReadFeed dropSeen(std::vector<Record> &records, std::string_view address, std::string_view run,
                  const StateFile &state) {
  ReadFeed feed{RedactAddress(address), run, {}};
  feed.keys.reserve(records.size());
  std::vector<Record> unseen;
  for (Record &record : records) {
    feed.keys.push_back(keyOf(record, feed.address));
    if (!state.Seen(feed.keys.back())) {
      unseen.push_back(std::move(record));
    }
  }
  records = std::move(unseen);
  return feed;
}

// The feeds whose keys a state file keeps for these runs, so that it locks them.
std::vector<StateFeed> stateFeeds(const Runs &runs, std::string_view commit_address) {
  std::vector<StateFeed> feeds;
  if (runs.release_run) {
    feeds.push_back({RedactAddress(runs.completed_address), "release"});
  }
  if (runs.commit_run) {
    feeds.push_back({RedactAddress(commit_address), "commit"});
  }
  return feeds;
}

// After a delivery: the records it left undelivered (the first `undelivered` shown ones, the
// newest) stay new, so the next run delivers them; every other key of the feed is replaced as
// without -notify.
template <class Record>
void keepUndelivered(ReadFeed &feed, std::span<const Record> shown, std::size_t undelivered) {
  if (undelivered == 0) {
    return;
  }
  std::unordered_set<std::string> left;
  for (const Record &record : shown.first(undelivered)) {
    left.insert(keyOf(record, feed.address));
  }
  std::erase_if(feed.keys, [&left](const std::string &key) { return left.contains(key); });
}

// What the report step echoes for the feed at `address`.
Echo echoFor(const Runs &runs, const std::string &feed) {
  return Echo{runs.echo, runs.json_target, feed};
}

// Whether a run shows a heading: always, except that with a state file a run with nothing
// new prints nothing at all, so a quiet cron job sends no mail. JSON lines have no headings.
template <class Record>
bool showsHeading(const Runs &runs, const std::optional<StateFile> &state,
                  const std::vector<Record> &records) {
  if (runs.echo != EchoKind::Blocks) {
    return false;
  }
  return !state || (runs.limit > 0 && !records.empty());
}

// What a run needs of its feed: its first `limit` records in full, with content for releases.
// With a state file every record's key is needed, and the records shown are the first `limit`
// ones not seen.
EntryDemand shownRecords(const Runs &runs, bool content, const StateFile *state,
                         std::string_view address, std::string_view run) {
  EntryDemand demand;
  demand.shown = runs.limit <= 0 ? 0 : static_cast<std::size_t>(runs.limit);
  demand.content = content;
  if (state != nullptr) {
    demand.keys = true;
    demand.counts = [state, feed = RedactAddress(address), run](const FeedEntry &entry) {
      return !state->Seen(StateKey(feed, run, entry.link, entry.title, *entry.published));
    };
  }
  return demand;
}

// With -notify: delivers the shown records, oldest first, and leaves those a failure left
// undelivered out of the feed's keys. Gives whether every shown record was delivered.
template <class Record, class Deliver>
bool deliverShown(const Runs &runs, const std::vector<Record> &records, const std::string &feed,
                  std::optional<ReadFeed> &read, StateUpdate &state, Deliver deliver) {
  if (runs.delivery.command.empty()) {
    return true;
  }
  const std::span<const Record> shown(records.data(), shownCount(runs, records));
  const std::size_t delivered = deliver(runs.delivery, shown, feed);
  if (read) {
    keepUndelivered(*read, shown, shown.size() - delivered);
  }
  if (TerminationSignal() != 0) {
    // Ended by a signal during the delivery: what was delivered is kept first.
    if (read) {
      state.ready.push_back(std::move(*read));
    }
    (void)state.Finish(false);
    EndByTerminationSignal(); // does not come back
  }
  return delivered == shown.size();
}

// The runs in their fixed order. A failed fetch or report step ends them; a refused delivery
// ends only its own run's delivery. Gives whether all succeeded.
bool makeRuns(const Runs &runs, const Fetchers &fetchers) {
  const std::string commit_address =
      branchFeedAddress(commitFeedAddress(runs.completed_address), runs.branch);
  // The state is read, and its feeds locked, before any fetch: a state that cannot be read
  // ends the run before anything is printed, never as "everything is new".
  StateUpdate state;
  if (!runs.state_path.empty()) {
    Result<StateFile> opened = StateFile::Open(runs.state_path, stateFeeds(runs, commit_address));
    if (!opened) {
      PrintMessage(std::string(kStateReadFailed) + opened.error().message + "\n");
      return false;
    }
    state.file.emplace(std::move(*opened));
  }
  const StateFile *seen = state.file ? &*state.file : nullptr;
  bool succeeded = true;

  if (runs.release_run) {
    const std::string feed = RedactAddress(runs.completed_address);
    Result<std::vector<Release>> releases =
        fetchers.releases(runs.completed_address, runs.fetch,
                          shownRecords(runs, true, seen, runs.completed_address, "release"));
    if (!releases) {
      printFetchFailure(kReleaseFetchFailed, runs.completed_address, releases.error());
      return state.Finish(false);
    }
    std::optional<ReadFeed> read;
    if (seen != nullptr) {
      read = dropSeen(*releases, runs.completed_address, "release", *seen);
    }
    if (runs.notes != NoteForm::Html) {
      convertNotes(*releases, runs);
    }
    if (showsHeading(runs, state.file, *releases)) {
      PrintOut(kReleaseHeading);
    }
    if (!WriteReleaseReport(*releases, runs.limit, runs.output_dir, echoFor(runs, feed))) {
      return state.Finish(false);
    }
    succeeded = deliverShown(runs, *releases, feed, read, state, DeliverReleases);
    if (read) {
      state.ready.push_back(std::move(*read));
    }
  }
  if (runs.commit_run) {
    const std::string feed = RedactAddress(commit_address);
    Result<std::vector<Commit>> commits = fetchers.commits(
        commit_address, runs.fetch, shownRecords(runs, false, seen, commit_address, "commit"));
    if (!commits) {
      // Names the completed address, as it always has; with -branch, the branch's feed that
      // was read instead.
      printFetchFailure(kCommitFetchFailed,
                        runs.branch.empty() ? runs.completed_address : commit_address,
                        commits.error());
      return state.Finish(false);
    }
    std::optional<ReadFeed> read;
    if (seen != nullptr) {
      read = dropSeen(*commits, commit_address, "commit", *seen);
    }
    if (showsHeading(runs, state.file, *commits)) {
      PrintOut(kCommitHeading);
    }
    if (!WriteCommitReport(*commits, runs.limit, runs.output_dir, echoFor(runs, feed))) {
      return state.Finish(false);
    }
    succeeded = deliverShown(runs, *commits, feed, read, state, DeliverCommits) && succeeded;
    if (read) {
      state.ready.push_back(std::move(*read));
    }
  }
  return state.Finish(succeeded);
}

// The proxy of -proxy, else of GHFEED_PROXY, else none; a value that cannot be used is a bad
// command line, whose message is given.
Result<std::optional<ProxySettings>> chosenProxy(const OptionValues &options) {
  std::string_view text = options.Text("proxy");
  const bool from_option = !text.empty();
  if (!from_option) {
    const char *variable = std::getenv(kProxyVariable);
    if (variable == nullptr) {
      return std::nullopt;
    }
    text = variable;
  }
  Result<ProxySettings> proxy = ParseProxySettings(text);
  if (!proxy) {
    if (from_option) {
      return Fail(InvalidValueMessage(ShownProxyAddress(text), "proxy", proxy.error().message));
    }
    return Fail("invalid value " + QuoteText(ShownProxyAddress(text)) +
                " for environment variable " + kProxyVariable + ": " + proxy.error().message);
  }
  return std::optional<ProxySettings>(std::move(*proxy));
}

} // namespace

int runMain(std::span<const std::string_view> argv, const Fetchers &fetchers,
            ArgumentMemory memory) {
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
  if (const std::optional<std::string> conflict = conflictingOptions(options)) {
    PrintErr(*conflict + "\n" + UsageScreen(program, kOptions));
    return kExitBadCommandLine;
  }
  if (memory == ArgumentMemory::Writable) {
    for (std::string_view name : {"u", "proxy"}) {
      for (std::string_view source : options.Sources(name)) {
        BlankUserInfo(source);
      }
    }
  }
  if (options.Flag("version")) {
    PrintOut(kVersionLine);
    return kExitSuccess;
  }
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
  runs.branch = options.Text("branch");
  if (!runs.branch.empty() && !runs.commit_run) {
    PrintErr(InvalidValueMessage(runs.branch, "branch", kNoCommitRun) + "\n" +
             UsageScreen(program, kOptions));
    return kExitBadCommandLine;
  }
  Result<std::optional<ProxySettings>> proxy = chosenProxy(options);
  if (!proxy) {
    PrintErr(proxy.error().message + "\n" + UsageScreen(program, kOptions));
    return kExitBadCommandLine;
  }
  if (options.Flag("text")) {
    runs.notes = NoteForm::Text;
  } else if (options.Flag("markdown")) {
    runs.notes = NoteForm::Markdown;
  }
  runs.max_notes = static_cast<std::size_t>(options.Number("maxlen"));
  // With -json standard output carries records only; every message line goes to standard error.
  RouteMessagesToStandardError(options.Flag("json"));
  if (options.Flag("json")) {
    runs.echo = EchoKind::JsonLines;
    runs.json_target = isatty(STDOUT_FILENO) ? JsonTarget::Terminal : JsonTarget::Plain;
  }
  runs.fetch.proxy = std::move(*proxy);
  runs.fetch.try_deadline_ms = options.Milliseconds("timeout");
  runs.fetch.retries = options.Number("retry");
  runs.state_path = options.Text("state");
  runs.delivery.command = options.Text("notify");
  if (!runs.delivery.command.empty()) {
    // Standard output carries no record: a cron line mails only the failures.
    runs.echo = EchoKind::Nothing;
    const char *environment_proxy = std::getenv(kProxyVariable);
    for (std::string_view address :
         {std::string_view(options.Text("u")), std::string_view(options.Text("proxy")),
          std::string_view(environment_proxy ? environment_proxy : "")}) {
      if (const std::string_view password = AddressPassword(address); !password.empty()) {
        runs.delivery.passwords.emplace_back(password);
      }
    }
    // The proxy's password as it is sent, its escapes decoded, too.
    if (runs.fetch.proxy && runs.fetch.proxy->password && !runs.fetch.proxy->password->empty()) {
      runs.delivery.passwords.emplace_back(*runs.fetch.proxy->password);
    }
  }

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

std::string branchFeedAddress(std::string_view commitAddress, std::string_view branch) {
  constexpr std::string_view kDefaultBranchFeed = "/commits.atom";
  if (branch.empty() || !commitAddress.ends_with(kDefaultBranchFeed)) {
    return std::string(commitAddress);
  }
  commitAddress.remove_suffix(kDefaultBranchFeed.size());
  return std::string(commitAddress) + "/commits/" + encodeBranch(branch) + ".atom";
}
