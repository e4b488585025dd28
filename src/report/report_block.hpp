// Report blocks: the text that one record gives, the same on standard output and in the
// report file. Fields go in byte for byte; every block ends in an empty line.
#pragma once

#include <string>

#include "feed/records.hpp"

// "发布版本：TAG\n发布时间：TIME\n发布说明：CONTENT\n版本链接：URL\n\n", TIME the report time of
// Date.
std::string FormatReleaseBlock(const Release &release);

// "提交说明：TITLE\n提交时间：TIME\n详细链接：URL\n\n".
std::string FormatCommitBlock(const Commit &commit);
