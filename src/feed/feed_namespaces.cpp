/*
 * Maps XML namespace names to prefixes through a sorted table fixed at compile time, and
 * separately tells which prefixes count as standard. A lookup is a binary search followed by an
 * exact comparison. The two functions do not call each other, but they meet in the prefix: the
 * table gives "rdf" and "content" for their namespaces, which IsStandardPrefix accepts, while one
 * such as "dc" is refused.
 */
#include "feed/feed_namespaces.hpp"

#include <algorithm>
#include <array>

namespace {

// Both views point at string literals, so a prefix handed out stays valid for the whole run.
struct KnownNamespace {
  std::string_view name;
  std::string_view prefix;
};

// Sorted by namespace name for binary search. Where a module has been published under two
// names, both are listed with the same prefix.
constexpr std::array kKnownNamespaces = std::to_array<KnownNamespace>({
    {"http://backend.userland.com/blogChannelModule", "blogChannel"},
    {"http://backend.userland.com/creativeCommonsRssModule", "creativeCommons"},
    {"http://creativecommons.org/ns#license", "cc"},
    {"http://cyber.law.harvard.edu/rss/creativeCommonsRssModule.html", "creativeCommons"},
    {"http://example.com/DTDs/PodCast-1.0.dtd", "itunes"},
    {"http://freshmeat.net/rss/fm/", "fm"},
    {"http://hacks.benhammersley.com/rss/streaming/", "str"},
    {"http://madskills.com/public/xml/rss/module/pingback/", "pingback"},
    {"http://madskills.com/public/xml/rss/module/trackback/", "trackback"},
    {"http://media.tangent.org/rss/1.0/", "audio"},
    {"http://my.theinfo.org/changed/1.0/rss/", "cp"},
    {"http://podlove.org/simple-chapters", "psc"},
    {"http://postneo.com/icbm/", "icbm"},
    {"http://prismstandard.org/namespaces/1.2/basic/", "prism"},
    {"http://purl.org/dc/elements/1.1/", "dc"},
    {"http://purl.org/dc/terms/", "dcterms"},
    {"http://purl.org/rss/1.0/modules/aggregation/", "ag"},
    {"http://purl.org/rss/1.0/modules/annotate/", "annotate"},
    {"http://purl.org/rss/1.0/modules/company", "co"},
    {"http://purl.org/rss/1.0/modules/content/", "content"},
    {"http://purl.org/rss/1.0/modules/email/", "email"},
    {"http://purl.org/rss/1.0/modules/event/", "ev"},
    {"http://purl.org/rss/1.0/modules/image/", "image"},
    {"http://purl.org/rss/1.0/modules/link/", "l"},
    {"http://purl.org/rss/1.0/modules/reference/", "ref"},
    {"http://purl.org/rss/1.0/modules/richequiv/", "reqv"},
    {"http://purl.org/rss/1.0/modules/search/", "search"},
    {"http://purl.org/rss/1.0/modules/servicestatus/", "ss"},
    {"http://purl.org/rss/1.0/modules/slash/", "slash"},
    {"http://purl.org/rss/1.0/modules/subscription/", "sub"},
    {"http://purl.org/rss/1.0/modules/syndication/", "sy"},
    {"http://purl.org/rss/1.0/modules/taxonomy/", "taxo"},
    {"http://purl.org/rss/1.0/modules/textinput/", "ti"},
    {"http://purl.org/rss/1.0/modules/threading/", "thr"},
    {"http://purl.org/rss/1.0/modules/wiki/", "wiki"},
    {"http://rssnamespace.org/feedburner/ext/1.0", "feedburner"},
    {"http://schemas.pocketsoap.com/rss/myDescModule/", "szf"},
    {"http://schemas.xmlsoap.org/soap/envelope/", "soap"},
    {"http://search.yahoo.com/mrss", "media"},
    {"http://search.yahoo.com/mrss/", "media"},
    {"http://web.resource.org/cc/", "cc"},
    {"http://webns.net/mvcb/", "admin"},
    {"http://wellformedweb.org/commentAPI/", "wfw"},
    {"http://www.georss.org/georss", "georss"},
    {"http://www.itunes.com/DTDs/PodCast-1.0.dtd", "itunes"},
    {"http://www.opengis.net/gml", "gml"},
    {"http://www.w3.org/1999/02/22-rdf-syntax-ns#", "rdf"},
    {"http://www.w3.org/1999/xhtml", "xhtml"},
    {"http://www.w3.org/1999/xlink", "xlink"},
    {"http://www.w3.org/2000/01/rdf-schema#", "rdfs"},
    {"http://www.w3.org/2003/01/geo/wgs84_pos#", "geo"},
    {"http://www.w3.org/XML/1998/namespace", "xml"},
    {"http://xmlns.com/foaf/0.1/", "foaf"},
});

// Stops the build when an entry is out of place, since the binary search could then miss names
// that are listed. The order is by character code: digits come before capitals and capitals before
// small letters, which is why the entry for "xml" follows those whose names go on with a year.
// Equal neighbours pass this check, and the search would then find only the first of them.
static_assert(std::ranges::is_sorted(kKnownNamespaces, {}, &KnownNamespace::name));

} // namespace

std::optional<std::string_view> WellKnownPrefix(std::string_view namespace_name) {
  // Gives the first entry whose name is not less than the one asked for, which need not be equal
  // to it.
  const auto it =
      std::ranges::lower_bound(kKnownNamespaces, namespace_name, {}, &KnownNamespace::name);
  // The end is tested first because a name sorting after the whole table leaves nothing to
  // dereference. The comparison then refuses near misses: the "dcterms" name without its final
  // slash lands on that entry but yields none. The "media" name works both ways only because both
  // spellings are listed.
  if (it == kKnownNamespaces.end() || it->name != namespace_name) {
    return std::nullopt;
  }
  return it->prefix;
}

// The comparison is case-sensitive, so "RSS" is not standard. The empty prefix is, so a caller has
// to keep it apart from the empty optional that WellKnownPrefix gives for an unknown namespace.
bool IsStandardPrefix(std::string_view prefix) {
  return prefix.empty() || prefix == "rss" || prefix == "rdf" || prefix == "content";
}
