// The report step of each run: open the run's report file, then for each record up to the
// limit make its block, echo it to standard output and write it to the file, and at the end
// make the file hold exactly those blocks (report_file: written whole, the old report kept on
// any failure). Standard output shows each record's block, its JSON line instead, or nothing.
// Failures are printed here as one message line (PrintMessage: standard output unless -json;
// a failed write to standard output itself on standard error).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "base/result.hpp"
#include "feed/records.hpp"
#include "report/json_record.hpp"

// What standard output shows of each record. The report file always gets the blocks.
enum class EchoKind {
  Blocks,
  JsonLines,
  Nothing, // the records go elsewhere (-notify)
};

struct Echo {
  EchoKind kind = EchoKind::Blocks;
  JsonTarget json_target = JsonTarget::Plain; // how JSON lines are written
  std::string_view feed;                      // the "feed" key of JSON lines
};

// Writes the blocks of at most `limit` releases (none when `limit` is 0 or less) to
// "releases.atom" in `output_dir`. On failure the message line ("创建或清空发布版本文件时出错: ..."
// or "写入发布版本文件时出错: ...", the latter also for a failed close or rename) has already been
// printed; the error holds the same text. Where standard output carries the records, a write to
// it that failed before the file is finished, in this step or before it, fails the step too
// ("写入标准输出时出错: write /dev/stdout: REASON"), the old report kept: the records did not reach
// their reader.
[[nodiscard]] Status WriteReleaseReport(std::span<const Release> releases, std::int32_t limit,
                                        std::string_view output_dir, const Echo &echo = {});

// The same for commits, with "commits.atom" and the commit messages.
[[nodiscard]] Status WriteCommitReport(std::span<const Commit> commits, std::int32_t limit,
                                       std::string_view output_dir, const Echo &echo = {});
