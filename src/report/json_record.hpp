// Records as JSON lines, for scripts that read standard output: one object per record, keys in
// a fixed order, strings escaped as RFC 8259 requires. Which stream gets them is the report
// writer's choice.
#pragma once

#include <string>
#include <string_view>

#include "feed/records.hpp"

// How the strings are written for the stream they go to.
enum class JsonTarget {
  Plain,    // only what RFC 8259 requires is escaped; other UTF-8 is kept as it is
  Terminal, // DEL, C1 and the bidirectional control characters are also written as \uXXXX
};

// {"run":"release","title":TAG,"time":RFC3339,"content":CONTENT,"link":URL,"feed":FEED} and a
// line feed; "time" is the report time on the UTC+8 clock, FEED the address of the feed read
// as the state file names it (any password already hidden by the caller).
std::string FormatReleaseJson(const Release &release, std::string_view feed, JsonTarget target);

// {"run":"commit","title":TITLE,"time":RFC3339,"link":URL,"feed":FEED} and a line feed.
std::string FormatCommitJson(const Commit &commit, std::string_view feed, JsonTarget target);

// `text` as a JSON string with its quotes. A byte sequence that is not UTF-8 gives U+FFFD, so
// the line stays valid JSON whatever a feed held; U+2028 and U+2029 are always escaped.
std::string JsonString(std::string_view text, JsonTarget target);
