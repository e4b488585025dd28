#include "feed/xml/xml_namespace_scope.hpp"

#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

constexpr std::string_view kAtom = "http://www.w3.org/2005/Atom";
constexpr std::string_view kMedia = "http://search.yahoo.com/mrss/";

std::string Declared(const XmlNamespaceScope &scope, std::string_view space) {
  const std::optional<std::string_view> prefix = scope.DeclaredPrefix(space);
  if (!prefix) {
    return "none";
  }
  std::string shown = "[";
  shown += *prefix;
  shown += ']';
  return shown;
}

TEST(XmlNamespaceScope, ResolvesByTheInnermostDeclaration) {
  XmlNamespaceScope scope;
  EXPECT_EQ(scope.Resolve("", true), "");
  EXPECT_EQ(scope.Resolve("media", false), "media"); // bound by nothing: as written
  EXPECT_EQ(scope.Resolve("xml", false), "http://www.w3.org/XML/1998/namespace");

  const std::uint32_t outer = scope.Mark();
  scope.Declare("", kAtom, false);
  scope.Declare("media", kMedia, false);
  EXPECT_EQ(scope.Resolve("", true), kAtom);
  EXPECT_EQ(scope.Resolve("", false), ""); // an attribute without prefix has no namespace
  EXPECT_EQ(scope.Resolve("media", true), kMedia);

  const std::uint32_t inner = scope.Mark();
  scope.Declare("", "", false);               // undeclares the default namespace
  scope.Declare("media", "urn:other", false); // hides the outer media
  EXPECT_EQ(scope.Resolve("", true), "");
  EXPECT_EQ(scope.Resolve("media", false), "urn:other");

  scope.EndTo(inner); // the outer declarations come back
  EXPECT_EQ(scope.Resolve("", true), kAtom);
  EXPECT_EQ(scope.Resolve("media", false), kMedia);
  scope.EndTo(outer);
  EXPECT_EQ(scope.Resolve("", true), "");
  EXPECT_EQ(scope.Resolve("media", false), "media");
}

TEST(XmlNamespaceScope, TellsThePrefixANamespaceIsDeclaredUnder) {
  XmlNamespaceScope scope;
  EXPECT_EQ(Declared(scope, kMedia), "none");
  EXPECT_EQ(Declared(scope, ""), "none");
  scope.Declare("Media", kMedia, false);
  EXPECT_EQ(Declared(scope, kMedia), "[media]"); // in lower case
  const std::uint32_t mark = scope.Mark();
  scope.Declare("m", kMedia, false);
  EXPECT_EQ(Declared(scope, kMedia), "[m]"); // the innermost
  scope.Declare("", kMedia, false);
  EXPECT_EQ(Declared(scope, kMedia), "[]"); // a default declaration
  scope.Declare("", kAtom, false);
  EXPECT_EQ(Declared(scope, kMedia), "[m]"); // the default one is hidden again
  scope.Declare("m", kAtom, false);
  EXPECT_EQ(Declared(scope, kMedia), "[media]"); // m now names Atom; Media still names media
  EXPECT_EQ(Declared(scope, kAtom), "[m]");
  scope.EndTo(mark);
  EXPECT_EQ(Declared(scope, kMedia), "[media]");
  EXPECT_EQ(Declared(scope, kAtom), "none");
  scope.Declare("Media", "", false); // undeclared: no longer names it
  EXPECT_EQ(Declared(scope, kMedia), "none");
}

TEST(XmlNamespaceScope, KeepsItsOwnCopyWhenAsked) {
  XmlNamespaceScope scope;
  std::string decoded(kMedia);
  scope.Declare("media", decoded, true);
  decoded.assign(decoded.size(), 'x'); // the reader's scratch is reused
  EXPECT_EQ(scope.Resolve("media", false), kMedia);
  EXPECT_EQ(Declared(scope, kMedia), "[media]");
}

// The walk keeps what it looked up for as long as Changes() names the same declarations: an
// entry's own namespace declared again on the next entry, in another copy of the same text,
// names the same declarations as before, and an ended one gives back the value before it.
TEST(XmlNamespaceScope, NamesTheSameDeclarationsByTheSameChanges) {
  XmlNamespaceScope scope;
  scope.Declare("", kAtom, false);
  const std::uint64_t feed = scope.Changes();
  const std::string first_entry = "xmlns:m=\"" + std::string(kMedia) + "\"";
  const std::string second_entry = first_entry; // the same text at another place
  const std::string_view first_uri = std::string_view(first_entry).substr(9, kMedia.size());
  const std::string_view second_uri = std::string_view(second_entry).substr(9, kMedia.size());

  const std::uint32_t mark = scope.Mark();
  scope.Declare("m", first_uri, false);
  const std::uint64_t thumbnail = scope.Changes();
  EXPECT_NE(thumbnail, feed);
  scope.EndTo(mark);
  EXPECT_EQ(scope.Changes(), feed);

  scope.Declare("m", second_uri, false);
  EXPECT_EQ(scope.Changes(), thumbnail);
  EXPECT_EQ(scope.Resolve("m", true).data(), first_uri.data()); // the view the value was made with
  scope.EndTo(mark);

  scope.Declare("m", "urn:other", false); // another namespace
  EXPECT_NE(scope.Changes(), thumbnail);
  EXPECT_NE(scope.Changes(), feed);
  scope.EndTo(mark);
  scope.Declare("n", kMedia, false); // another prefix
  EXPECT_NE(scope.Changes(), thumbnail);
  scope.EndTo(mark);
  std::string decoded(kMedia);
  scope.Declare("m", decoded, true); // a copy ends with its declaration: never named again
  const std::uint64_t copied = scope.Changes();
  EXPECT_NE(copied, thumbnail);
  scope.EndTo(mark);
  scope.Declare("m", decoded, true);
  EXPECT_NE(scope.Changes(), copied);
}

// A few declarations are looked up one by one, many through maps, and a scope goes from one
// way to the other as declarations are made and ended: random nested declarations, up to
// depths on both sides of the change, against the plain reading of the rules.
TEST(XmlNamespaceScope, AgreesWithTheRulesAtEveryDepth) {
  const std::string_view prefixes[] = {"", "a", "b", "M", "m"};
  const std::string_view uris[] = {"", "urn:1", "urn:2", "urn:3"};
  std::vector<std::pair<std::string_view, std::string_view>> model; // innermost last
  auto resolve = [&](std::string_view prefix) -> std::string_view {
    for (auto it = model.rbegin(); it != model.rend(); ++it) {
      if (it->first == prefix) {
        return it->second;
      }
    }
    return prefix;
  };
  auto declared = [&](std::string_view space) -> std::string {
    for (std::size_t k = model.size(); k-- > 0;) {
      bool hidden = false;
      for (std::size_t j = k + 1; j < model.size(); ++j) {
        hidden = hidden || model[j].first == model[k].first;
      }
      if (!hidden && !space.empty() && model[k].second == space) {
        std::string shown = "[";
        for (const char c : model[k].first) {
          shown += static_cast<char>(c == 'M' ? 'm' : c);
        }
        return shown + "]";
      }
    }
    return "none";
  };

  XmlNamespaceScope scope;
  // What each value of Changes() has named: it must name the same declarations whenever it
  // comes back.
  std::map<std::uint64_t, std::vector<std::pair<std::string_view, std::string_view>>> named;
  std::vector<std::uint32_t> marks;
  std::vector<std::size_t> model_marks;
  std::mt19937 random(23);
  for (int step = 0; step < 20000; ++step) {
    // Mostly deeper for a while, then mostly back out: the depth sweeps across the change
    // both ways, many times.
    const bool deeper = (step / 500) % 2 == 0;
    const bool open = marks.empty() || (model.size() < 48 && (random() % 4 != 0) == deeper);
    if (open) {
      marks.push_back(scope.Mark());
      model_marks.push_back(model.size());
      for (unsigned n = random() % 3; n-- > 0;) {
        const std::string_view prefix = prefixes[random() % std::size(prefixes)];
        const std::string_view uri = uris[random() % std::size(uris)];
        scope.Declare(prefix, uri, false);
        model.emplace_back(prefix, uri);
      }
    } else {
      scope.EndTo(marks.back());
      model.resize(model_marks.back());
      marks.pop_back();
      model_marks.pop_back();
    }
    SCOPED_TRACE("step " + std::to_string(step) + ", depth " + std::to_string(model.size()));
    const auto [known, first_time] = named.emplace(scope.Changes(), model);
    ASSERT_TRUE(first_time || known->second == model);
    ASSERT_EQ(scope.Resolve("", true), resolve(""));
    for (const std::string_view prefix : prefixes) {
      if (!prefix.empty()) {
        ASSERT_EQ(scope.Resolve(prefix, false), resolve(prefix)) << prefix;
      }
    }
    for (const std::string_view uri : uris) {
      ASSERT_EQ(Declared(scope, uri), declared(uri)) << uri;
    }
  }
}

} // namespace
