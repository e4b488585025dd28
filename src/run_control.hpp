// Run control: everything the program does between reading its argument vector and ending.
// It reads the options, prints the help screen or the usage screen, completes the feed
// address, makes the release run and the commit run that the options ask for, in that order,
// prints their headings and fetch-error lines, and gives the exit status. Fetching belongs to
// the feed modules and the report step, which finishes its report file before it returns, to
// the report writer.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "feed/feed_reader.hpp"
#include "feed/records.hpp"

// The fetches a run calls; the real ones unless a test puts others in. Each prints its error
// text on a line of its own before it returns an error.
// `demand` says which records the run shows, so that the others need not be decoded.
struct Fetchers {
  std::function<Result<std::vector<Release>>(
      std::string_view address, const FetchSettings &settings, const EntryDemand &demand)>
      releases = GetReleases;
  std::function<Result<std::vector<Commit>>(std::string_view address, const FetchSettings &settings,
                                            const EntryDemand &demand)>
      commits = GetCommits;
};

// Exit statuses: help and success 0; every failure after the command line 1, so that a cron
// job or script sees a failed fetch or report file; a bad command line 2.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitBadCommandLine = 2;

// Whether the arguments run control reads may be written: main's argument vector may, and the
// user and password of -u and -proxy are then blanked in it once the options are read.
enum class ArgumentMemory { ReadOnly, Writable };

// Runs the program on `argv`, whose first element is the invocation name, and gives the exit
// status. Everything it prints goes out at once; only the option parser's texts go to
// standard error.
[[nodiscard]] int runMain(std::span<const std::string_view> argv, const Fetchers &fetchers = {},
                          ArgumentMemory memory = ArgumentMemory::ReadOnly);

// Prints the seven lines of the help screen to standard output.
void printHelp();

// The address that the runs start from: `address` unchanged when it ends in "/releases.atom"
// or "/commits.atom", or when no run option is set; otherwise with one trailing "/" dropped
// and "/releases.atom" (release or both runs) or "/commits.atom" (commit run) appended. The
// flags are the run options as the command line set them.
std::string completeFeedAddress(std::string_view address, bool releaseRun, bool commitRun,
                                bool bothRuns);

// The address the commit run reads: the first "releases.atom" in `completedAddress`, wherever
// it stands, replaced by "commits.atom"; unchanged without one.
std::string commitFeedAddress(std::string_view completedAddress);

// The address of the commit feed of `branch`: `commitAddress`'s trailing "/commits.atom" made
// "/commits/BRANCH.atom", the name percent-encoded as path segments (a "/" in it kept). An
// empty branch, or an address that does not end so, leaves the address unchanged.
std::string branchFeedAddress(std::string_view commitAddress, std::string_view branch);
