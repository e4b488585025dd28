#include "feed/feed_reader.hpp"

#include <optional>
#include <string>
#include <utility>

#include "base/ascii.hpp"
#include "base/console.hpp"
#include "feed/atom_reader.hpp"
#include "feed/http/http_client.hpp"
#include "feed/json/json_check.hpp"
#include "feed/json_feed.hpp"
#include "feed/leading_bytes.hpp"
#include "feed/rss_reader.hpp"
#include "feed/xml/xml_encoding.hpp"
#include "feed/xml/xml_reader.hpp"

namespace {

constexpr std::string_view kUndetected = "Failed to detect feed type";

FeedKind kindOfRootName(std::string name) {
  // ASCII folding decides the same as full Unicode folding here: no other
  // character folds to a letter of "rss", "rdf" or "feed".
  for (char &c : name) {
    c = AsciiToLower(c);
  }
  if (name == "rss" || name == "rdf") {
    return FeedKind::RSS;
  }
  if (name == "feed") {
    return FeedKind::Atom;
  }
  return FeedKind::Unrecognised;
}

// The kind of `text` by its first significant byte and, for XML, by the root
// element that the XML reader finds in `marked_body` where that is given (a
// UTF-16 body, whose mark the XML reader reads itself), else in `text`.
FeedKind kindOfText(std::string_view text, std::string_view marked_body) {
  const std::string_view rest = SkipLeadingBytes(text);
  if (rest.empty()) {
    return FeedKind::Unrecognised;
  }
  if (rest.front() == '<') {
    Result<std::string> root = ReadRootLocalName(marked_body.empty() ? rest : marked_body);
    return root ? kindOfRootName(std::move(*root)) : FeedKind::Unrecognised;
  }
  if (rest.front() == '{') {
    return IsValidJson(rest) ? FeedKind::JSONFeed : FeedKind::Unrecognised;
  }
  return FeedKind::Unrecognised;
}

// Whether the first significant byte of `text` opens a JSON object, which makes
// it JSON Feed when it is valid JSON (kindOfText).
bool opensObject(std::string_view text) {
  const std::string_view rest = SkipLeadingBytes(text);
  return !rest.empty() && rest.front() == '{';
}

// Reads `text`, a body's UTF-8 text, by its kind. A JSON text is read by the JSON
// Feed reader, which decides its kind as it reads (in one pass for a valid
// document). An XML feed is read from `marked_body` where that is given (a
// UTF-16 body, whose mark the XML readers read themselves, paying no heed to
// the declaration's label), else from `text`; each reader gets it from its
// first byte, skipped leading bytes included.
Result<ParsedFeed> readText(const std::string &text, const std::string *marked_body,
                            const EntryDemand &demand) {
  if (opensObject(text)) {
    std::optional<Result<ParsedFeed>> feed = ReadJsonFeedIfValid(text, demand);
    return feed ? std::move(*feed) : Fail(std::string(kUndetected));
  }
  const std::string &xml = marked_body != nullptr ? *marked_body : text;
  switch (kindOfText(text, marked_body != nullptr ? std::string_view(xml) : std::string_view())) {
  case FeedKind::Atom:
    return ReadAtomFeed(xml, demand);
  case FeedKind::RSS:
    return ReadRssFeed(xml, demand);
  case FeedKind::JSONFeed: // read above
  case FeedKind::Unrecognised:
    break;
  }
  return Fail(std::string(kUndetected));
}

} // namespace

FeedKind DetectFeedKind(std::string_view body) {
  if (const std::optional<XmlEncoding> marked = Utf16ByteOrderMark(body)) {
    std::string text;
    return ConvertToUtf8(*marked, body.substr(kUtf16MarkSize), text) ? kindOfText(text, body)
                                                                     : FeedKind::Unrecognised;
  }
  return kindOfText(body, {});
}

Result<ParsedFeed> ReadFeedBody(const std::string &body, const EntryDemand &demand) {
  if (const std::optional<XmlEncoding> marked = Utf16ByteOrderMark(body)) {
    std::string text;
    if (!ConvertToUtf8(*marked, std::string_view(body).substr(kUtf16MarkSize), text)) {
      return Fail(std::string(kUndetected));
    }
    return readText(text, &body, demand);
  }
  return readText(body, nullptr, demand);
}

Result<ParsedFeed> FetchFeed(std::string_view address, const FetchSettings &settings,
                             const EntryDemand &demand) {
  const HttpClient client{std::string(kProductToken), settings};
  // The body's spare capacity lets the JSON library read it in place.
  Result<std::string> body = client.Get(address, kJsonFeedPadding);
  if (!body) {
    return std::unexpected(std::move(body.error()));
  }
  return ReadFeedBody(*body, demand);
}

std::vector<Release> ReleasesFromFeed(ParsedFeed feed) {
  std::vector<Release> releases;
  releases.reserve(feed.entries.size());
  for (FeedEntry &entry : feed.entries) {
    if (entry.published) {
      releases.push_back(Release{std::move(entry.title), std::move(entry.content),
                                 std::move(entry.link), *entry.published});
    }
  }
  return releases;
}

std::vector<Commit> CommitsFromFeed(ParsedFeed feed) {
  std::vector<Commit> commits;
  commits.reserve(feed.entries.size());
  for (FeedEntry &entry : feed.entries) {
    if (entry.published) {
      commits.push_back(Commit{std::move(entry.title), std::move(entry.link), *entry.published});
    }
  }
  return commits;
}

Result<std::vector<Release>> GetReleases(std::string_view address, const FetchSettings &settings,
                                         const EntryDemand &demand) {
  Result<ParsedFeed> feed = FetchFeed(address, settings, demand);
  if (!feed) {
    PrintMessage(feed.error().message + "\n");
    return std::unexpected(std::move(feed.error()));
  }
  return ReleasesFromFeed(std::move(*feed));
}

Result<std::vector<Commit>> GetCommits(std::string_view address, const FetchSettings &settings,
                                       const EntryDemand &demand) {
  Result<ParsedFeed> feed = FetchFeed(address, settings, demand);
  if (!feed) {
    PrintMessage(feed.error().message + "\n");
    return std::unexpected(std::move(feed.error()));
  }
  return CommitsFromFeed(std::move(*feed));
}
