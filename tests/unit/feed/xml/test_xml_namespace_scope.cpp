#include "feed/xml/xml_namespace_scope.hpp"

#include <optional>
#include <string>
#include <string_view>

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

} // namespace
