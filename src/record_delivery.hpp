// Delivery of a run's records through -notify: oldest first, each as its JSON line on the
// standard input of the user's command, until one is refused. What a refusal means for the
// state file and the exit status belongs to run control; running the command to the notify
// library.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "feed/records.hpp"

struct DeliverySettings {
  std::string command; // the shell command of -notify
  // The passwords this run was given (of the address, of the proxy): no variable holding one
  // reaches the command's environment.
  std::vector<std::string> passwords;
};

// Delivers `shown` (in feed order, newest first) from the last to the first, and stops at the
// first that the command does not take, printing "推送发布版本时出错: LINK CAUSE" as a message
// line. `feed` is the feed address as the state file names it. Gives how many were delivered,
// counted from the last. A SIGTERM, SIGINT or SIGHUP that comes meanwhile is passed on to the
// command and stops the delivery; the caller then finds it in TerminationSignal().
[[nodiscard]] std::size_t DeliverReleases(const DeliverySettings &settings,
                                          std::span<const Release> shown, std::string_view feed);

// The same for commits, with "推送提交记录时出错: ".
[[nodiscard]] std::size_t DeliverCommits(const DeliverySettings &settings,
                                         std::span<const Commit> shown, std::string_view feed);
