// The report step of each run: open the run's report file, then for each record up to the
// limit make its block, echo it to standard output and write it to the file, and at the end
// make the file hold exactly those blocks (report_file: written whole, the old report kept on
// any failure). Standard output shows each record's block, or its JSON line instead. Failures
// are printed here as one message line (PrintMessage: standard output unless -json).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include <optional>

#include "base/result.hpp"
#include "feed/records.hpp"
#include "report/json_record.hpp"

// What standard output shows of each record: its block (nullopt), or its JSON line written for
// the given target. The report file always gets the blocks.
using JsonEcho = std::optional<JsonTarget>;

// Writes the blocks of at most `limit` releases (none when `limit` is 0 or less) to
// "releases.atom" in `output_dir`. On failure the message line ("创建或清空发布版本文件时出错: ..."
// or "写入发布版本文件时出错: ...", the latter also for a failed close or rename) has already been
// printed; the error holds the same text.
[[nodiscard]] Status WriteReleaseReport(std::span<const Release> releases, std::int32_t limit,
                                        std::string_view output_dir,
                                        JsonEcho json_echo = std::nullopt);

// The same for commits, with "commits.atom" and the commit messages.
[[nodiscard]] Status WriteCommitReport(std::span<const Commit> commits, std::int32_t limit,
                                       std::string_view output_dir,
                                       JsonEcho json_echo = std::nullopt);
