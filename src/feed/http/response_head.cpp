/*
 * Turns header lines, taken one at a time, into parsed heads by moving through three stages: a
 * status line, its fields, then done. TakeLine strips the line end and hands the line to the step
 * for the current stage. An empty line among the fields closes the head, and the closing step
 * decides whether another status line is due or reading is over. Lines must come in the order
 * received, since a folded line is joined to the field kept just before it.
 */
#include "feed/http/response_head.hpp"

#include <algorithm>
#include <cstdlib>

#include "base/ascii.hpp"

namespace {

std::string_view trimSpaces(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) {
    return {};
  }
  // The second search cannot fail once the first has found a character.
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

} // namespace

HeadEvent ResponseHeadReader::TakeLine(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
    line.remove_suffix(1);
  }
  switch (stage_) {
  case Stage::StatusLine:
    takeStatusLine(line);
    return HeadEvent::None;
  case Stage::Fields:
    if (line.empty()) {
      return endOfHead();
    }
    if (line.front() == ' ' || line.front() == '\t') {
      takeContinuation(line);
    } else {
      takeField(line);
    }
    return HeadEvent::None;
  case Stage::Done: // trailer fields of a chunked body
    return HeadEvent::None;
  }
  return HeadEvent::None;
}

void ResponseHeadReader::takeStatusLine(std::string_view line) {
  // Each head starts afresh: an interim 1xx head, or the tunnel's, has fields of its own.
  stage_ = Stage::Fields;
  head_ = ResponseHead{};
  location_seen_ = false;
  encoding_seen_ = false;
  last_field_ = Field::None;
  const size_t space = line.find(' ');
  if (space != std::string_view::npos) {
    line.remove_prefix(space);
    // The clamp covers a line with only spaces after the version, where the search gives npos;
    // "HTTP/1.1 200 OK" leaves "200 OK".
    line.remove_prefix(std::min(line.find_first_not_of(' '), line.size()));
    head_.status_text = line;
  }
  for (size_t i = 0; i < 3 && i < head_.status_text.size() && IsAsciiDigit(head_.status_text[i]);
       ++i) {
    head_.code = head_.code * 10 + (head_.status_text[i] - '0');
  }
}

void ResponseHeadReader::takeField(std::string_view line) {
  // Cleared first, so that a folded line after an ignored or repeated field is dropped and not
  // joined to an earlier kept one.
  last_field_ = Field::None;
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) {
    return;
  }
  const std::string_view name = line.substr(0, colon);
  const std::string_view value = trimSpaces(line.substr(colon + 1));
  // A flag and not the value marks the field as seen, so an empty first Location still shuts out a
  // later one.
  if (EqualsIgnoringAsciiCase(name, "location") && !location_seen_) {
    location_seen_ = true;
    head_.location = value;
    last_field_ = Field::Location;
  } else if (EqualsIgnoringAsciiCase(name, "retry-after") && !head_.retry_after) {
    head_.retry_after = std::string(value);
    last_field_ = Field::RetryAfter;
  } else if (EqualsIgnoringAsciiCase(name, "content-encoding") && !encoding_seen_) {
    encoding_seen_ = true;
    head_.gzip = EqualsIgnoringAsciiCase(value, "gzip");
  } else if (EqualsIgnoringAsciiCase(name, "content-length") && !value.empty() &&
             value.find_first_not_of("0123456789") == std::string_view::npos && value.size() < 19) {
    // At most 18 digits get here, so the conversion cannot overflow.
    head_.content_length = std::strtoull(std::string(value).c_str(), nullptr, 10);
  }
}

// An obsolete line folding (RFC 9112 section 5.2): the line goes on the field before it, joined
// by one space.
void ResponseHeadReader::takeContinuation(std::string_view line) {
  const std::string_view more = trimSpaces(line);
  std::string *value = nullptr;
  if (last_field_ == Field::Location) {
    value = &head_.location;
  } else if (last_field_ == Field::RetryAfter) {
    value = &*head_.retry_after;
  }
  if (value == nullptr || more.empty()) {
    return;
  }
  if (!value->empty()) {
    *value += ' ';
  }
  *value += more;
}

HeadEvent ResponseHeadReader::endOfHead() {
  // in_tunnel_ stays as it is here, so a 1xx head before the proxy's answer is not taken for that
  // answer.
  if (head_.code >= 100 && head_.code < 200) {
    stage_ = Stage::StatusLine;
    return HeadEvent::None;
  }
  if (in_tunnel_) {
    in_tunnel_ = false;
    tunnel_ = std::move(head_);
    // The move leaves the old strings unspecified, so the next reader of Head() gets a fresh head.
    head_ = ResponseHead{};
    if (tunnel_->code >= 200 && tunnel_->code <= 299) {
      stage_ = Stage::StatusLine;
      return HeadEvent::TunnelOpen;
    }
    stage_ = Stage::Done;
    return HeadEvent::TunnelRefused;
  }
  stage_ = Stage::Done;
  return HeadEvent::FinalHead;
}
