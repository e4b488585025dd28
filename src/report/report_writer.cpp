#include "report/report_writer.hpp"

#include <algorithm>
#include <iterator>
#include <string>

#include "base/console.hpp"
#include "base/errno_text.hpp"
#include "report/report_block.hpp"
#include "report/report_file.hpp"

namespace {

// What tells the two report steps apart.
struct ReportKind {
  std::string_view file_name;
  std::string_view open_failure;  // put before "open PATH: REASON"
  std::string_view write_failure; // put before "write PATH: REASON"
};

constexpr ReportKind kReleaseReport{"releases.atom",
                                    "创建或清空发布版本文件时出错: ", "写入发布版本文件时出错: "};
constexpr ReportKind kCommitReport{"commits.atom",
                                   "创建或清空提交记录文件时出错: ", "写入提交记录文件时出错: "};

constexpr std::string_view kStandardOutputFailure = "写入标准输出时出错: ";

// Prints the step's one message line and gives it back as the error.
Status printFailure(std::string_view label, const Error &error) {
  std::string line = std::string(label) + error.message + "\n";
  PrintMessage(line);
  line.pop_back();
  return Fail(std::move(line));
}

// A failed write to standard output, which is told on standard error since standard output
// takes nothing more.
Status standardOutputFailure(int error_number) {
  std::string line =
      std::string(kStandardOutputFailure) + "write /dev/stdout: " + ErrnoText(error_number) + "\n";
  PrintErr(line);
  line.pop_back();
  return Fail(std::move(line));
}

// The errno of a failed write to standard output, when standard output carries the records;
// a message line that did not get through is no record lost.
int echoFailure(const Echo &echo) {
  return echo.kind == EchoKind::Nothing ? 0 : StandardOutputError();
}

// Blocks are made, echoed and written one at a time, so after a failed write nothing later is
// made; the report file takes the blocks only once all of them are written.
template <class Record, class Format, class FormatJson>
Status writeReport(const ReportKind &kind, std::span<const Record> records, std::int32_t limit,
                   std::string_view output_dir, Format format_block, FormatJson format_json,
                   const Echo &echo) {
  Result<ReportFile> file = OpenReportFile(output_dir, kind.file_name);
  if (!file) {
    return printFailure(kind.open_failure, file.error());
  }
  const std::int64_t count = std::min<std::int64_t>(limit, std::ssize(records));
  for (std::int64_t i = 0; i < count; ++i) {
    const Record &record = records[static_cast<std::size_t>(i)];
    const std::string block = format_block(record);
    if (echo.kind == EchoKind::Blocks) {
      PrintOut(block);
    } else if (echo.kind == EchoKind::JsonLines) {
      PrintOut(format_json(record, echo.feed, echo.json_target));
    }
    if (const int failed = echoFailure(echo); failed != 0) {
      return standardOutputFailure(failed);
    }
    if (Status written = file->Write(block); !written) {
      return printFailure(kind.write_failure, written.error());
    }
  }
  // A heading that did not get through counts as well.
  if (const int failed = echoFailure(echo); failed != 0) {
    return standardOutputFailure(failed);
  }
  if (Status finished = file->Finish(); !finished) {
    return printFailure(kind.write_failure, finished.error());
  }
  return {};
}

} // namespace

Status WriteReleaseReport(std::span<const Release> releases, std::int32_t limit,
                          std::string_view output_dir, const Echo &echo) {
  return writeReport(kReleaseReport, releases, limit, output_dir, FormatReleaseBlock,
                     FormatReleaseJson, echo);
}

Status WriteCommitReport(std::span<const Commit> commits, std::int32_t limit,
                         std::string_view output_dir, const Echo &echo) {
  return writeReport(kCommitReport, commits, limit, output_dir, FormatCommitBlock, FormatCommitJson,
                     echo);
}
