#include "report/report_block.hpp"

#include <initializer_list>
#include <string_view>

#include "report/report_time.hpp"

namespace {

// Joins the pieces of a block; fields are copied as they are, so a "%" in one means nothing.
std::string join(std::initializer_list<std::string_view> pieces) {
  std::size_t size = 0;
  for (std::string_view piece : pieces) {
    size += piece.size();
  }
  std::string block;
  block.reserve(size);
  for (std::string_view piece : pieces) {
    block += piece;
  }
  return block;
}

} // namespace

std::string FormatReleaseBlock(const Release &release) {
  const std::string time = FormatReportTime(release.Date);
  return join({"发布版本：", release.Tag, "\n发布时间：", time, "\n发布说明：", release.Content,
               "\n版本链接：", release.URL, "\n\n"});
}

std::string FormatCommitBlock(const Commit &commit) {
  const std::string time = FormatReportTime(commit.Date);
  return join(
      {"提交说明：", commit.Title, "\n提交时间：", time, "\n详细链接：", commit.URL, "\n\n"});
}
