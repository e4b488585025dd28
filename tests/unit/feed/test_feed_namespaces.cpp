/*
 * Checks two lookups: the one from a namespace name to its customary prefix, which has no value
 * for other names, and the one telling which prefixes count as standard.
 */
#include "feed/feed_namespaces.hpp"

#include <gtest/gtest.h>

namespace {

TEST(WellKnownPrefix, FindsModulesUnderEachOfTheirNames) {
  EXPECT_EQ(WellKnownPrefix("http://purl.org/dc/elements/1.1/"), "dc");
  EXPECT_EQ(WellKnownPrefix("http://purl.org/rss/1.0/modules/content/"), "content");
  EXPECT_EQ(WellKnownPrefix("http://www.w3.org/1999/02/22-rdf-syntax-ns#"), "rdf");
  EXPECT_EQ(WellKnownPrefix("http://search.yahoo.com/mrss"), "media");
  // Matching is exact, so the form with the slash and the one without are both expected here.
  EXPECT_EQ(WellKnownPrefix("http://search.yahoo.com/mrss/"), "media");
  EXPECT_EQ(WellKnownPrefix("http://web.resource.org/cc/"), "cc");
  EXPECT_EQ(WellKnownPrefix("http://creativecommons.org/ns#license"), "cc");
  // Atom and RSS 1.0 are not feed modules: their elements take the declared prefix.
  EXPECT_EQ(WellKnownPrefix("http://www.w3.org/2005/Atom"), std::nullopt);
  // This name is the opening part of the content module's name, so a match on leading text would
  // show up.
  EXPECT_EQ(WellKnownPrefix("http://purl.org/rss/1.0/"), std::nullopt);
  // Names compare exactly.
  EXPECT_EQ(WellKnownPrefix("http://purl.org/dc/elements/1.1"), std::nullopt);
  EXPECT_EQ(WellKnownPrefix(""), std::nullopt);
}

TEST(IsStandardPrefix, OnlyTheFourPrefixesOfStandardElements) {
  for (const char *prefix : {"", "rss", "rdf", "content"}) {
    EXPECT_TRUE(IsStandardPrefix(prefix)) << prefix;
  }
  // "RSS" is refused although "rss" passes, so letter case must be settled before asking.
  for (const char *prefix : {"dc", "atom", "RSS", "media", "xhtml"}) {
    EXPECT_FALSE(IsStandardPrefix(prefix)) << prefix;
  }
}

} // namespace
