// The report step of each run: open the run's report file, then for each record up to the
// limit make its block, echo it to standard output (or the record as a JSON line instead) and
// write it to the file. Failures are printed here as one message line (PrintMessage).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include <optional>

#include "base/result.hpp"
#include "feed/records.hpp"
#include "report/json_record.hpp"
#include "report/report_file.hpp"

// What standard output shows of each record: its block (nullopt), or its JSON line written for
// the given target. The report file always gets the blocks.
using JsonEcho = std::optional<JsonTarget>;

// Writes the blocks of at most `limit` releases (none when `limit` is 0 or less) to
// "releases.atom" in `output_dir`. The opened file is handed over in `file`, which the caller
// keeps open until it ends. On failure the message line ("创建或清空发布版本文件时出错: ..." or
// "写入发布版本文件时出错: ...") has already been printed; the error holds the same text.
[[nodiscard]] Status WriteReleaseReport(std::span<const Release> releases, std::int32_t limit,
                                        std::string_view output_dir, ReportFile &file,
                                        JsonEcho json_echo = std::nullopt);

// The same for commits, with "commits.atom" and the commit messages.
[[nodiscard]] Status WriteCommitReport(std::span<const Commit> commits, std::int32_t limit,
                                       std::string_view output_dir, ReportFile &file,
                                       JsonEcho json_echo = std::nullopt);
