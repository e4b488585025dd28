#include "feed/atom_reader.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "base/ascii.hpp"
#include "feed/dates/feed_date.hpp"
#include "feed/feed_text.hpp"
#include "feed/feed_walk.hpp"

namespace {

std::string NotAtomMessage(std::string_view root) {
  return "not an Atom document: the root element is <" + std::string(root) + ">";
}

// The text of the text element the walk stands on, by the text rule, with the base in force
// at the element itself.
Result<std::string> ReadTextElement(FeedWalk &walk) {
  // The attribute views end when the element is read; the values are short.
  const std::string type(walk.ChildAttribute("type").value_or(""));
  const std::string mode(walk.ChildAttribute("mode").value_or(""));
  Result<std::string_view> raw = walk.ReadChildInnerMarkup();
  if (!raw) {
    return std::unexpected(std::move(raw.error()));
  }
  return ReadAtomText(*raw, type, mode, walk.ChildBase());
}

// Reads a date element into `instant` when its text reads as a date; an unreadable date
// leaves an earlier one in place. A date without type or mode and without references or
// markup, nearly every one, is its trimmed inner markup as written, which is what the text
// rule gives for it: it is read there, uncopied.
Status ReadDateElement(FeedWalk &walk, std::optional<Instant> &instant) {
  std::optional<Instant> read;
  if (!walk.ChildAttribute("type") && !walk.ChildAttribute("mode")) {
    Result<std::string_view> raw = walk.ReadChildInnerMarkup();
    if (!raw) {
      return std::unexpected(std::move(raw.error()));
    }
    const std::optional<std::string_view> plain = PlainTextAsWritten(*raw);
    read =
        plain ? ParseFeedDate(*plain) : ParseFeedDate(ReadAtomText(*raw, {}, {}, walk.ChildBase()));
  } else {
    Result<std::string> text = ReadTextElement(walk);
    if (!text) {
      return std::unexpected(std::move(text.error()));
    }
    read = ParseFeedDate(*text);
  }
  if (read) {
    instant = read;
  }
  return {};
}

// The standard elements the reader handles, by their local names in lower case.
enum class AtomElement : std::uint8_t {
  Other,
  Entry,
  Title,
  Content,
  Link,
  Published, // "published" or "issued"
  Updated,   // "updated" or "modified"
  Person,    // "author" or "contributor"
  Source,
};

constexpr std::array<StandardNames<AtomElement, 11>::Named, 11> kAtomNames{{
    {"author", AtomElement::Person},
    {"content", AtomElement::Content},
    {"contributor", AtomElement::Person},
    {"entry", AtomElement::Entry},
    {"issued", AtomElement::Published},
    {"link", AtomElement::Link},
    {"modified", AtomElement::Updated},
    {"published", AtomElement::Published},
    {"source", AtomElement::Source},
    {"title", AtomElement::Title},
    {"updated", AtomElement::Updated},
}};
constexpr StandardNames<AtomElement, 11> kAtomElements(kAtomNames, AtomElement::Other);

// Which element a local name with bytes beyond ASCII names, by one comparison: its first byte
// picks the names to compare with. It folds to ASCII in any name that matches, or is the first
// byte of U+0130, which folds to the "i" of "issued".
[[gnu::noinline]] AtomElement AtomElementFolded(std::string_view local) {
  const auto is = [local](std::string_view lower, AtomElement element) {
    return NameIs(local, lower) ? element : AtomElement::Other;
  };
  switch (local.empty() ? '\0' : AsciiToLower(local[0])) {
  case 'a':
    return is("author", AtomElement::Person);
  case 'c':
    return NameIs(local, "content") ? AtomElement::Content : is("contributor", AtomElement::Person);
  case 'e':
    return is("entry", AtomElement::Entry);
  case 'i':
  case '\xC4':
    return is("issued", AtomElement::Published);
  case 'l':
    return is("link", AtomElement::Link);
  case 'm':
    return is("modified", AtomElement::Updated);
  case 'p':
    return is("published", AtomElement::Published);
  case 's':
    return is("source", AtomElement::Source);
  case 't':
    return is("title", AtomElement::Title);
  case 'u':
    return is("updated", AtomElement::Updated);
  default:
    return AtomElement::Other;
  }
}

// Which element a local name names: most names are told by the table alone.
AtomElement AtomElementNamed(std::string_view local) {
  const std::optional<AtomElement> element = kAtomElements.Find(local);
  return element ? *element : AtomElementFolded(local);
}

// The element the walk stands on, when it is a standard one.
AtomElement ChildElement(const FeedWalk &walk) {
  return walk.ChildIsStandard() ? AtomElementNamed(walk.ChildLocalName()) : AtomElement::Other;
}

// Walks the children of the element just entered so that the URI-attribute rule reaches them;
// nothing in them is used. In a source, author and contributor children are walked as well.
Status WalkUnused(FeedWalk &walk, bool walk_persons) {
  for (;;) {
    Result<bool> child = walk.NextChild();
    if (!child) {
      return std::unexpected(std::move(child.error()));
    }
    if (!*child) {
      return {};
    }
    if (walk_persons && ChildElement(walk) == AtomElement::Person) {
      walk.EnterChild();
      if (Status walked = WalkUnused(walk, false); !walked) {
        return walked;
      }
    }
  }
}

// Reads the entry just entered into `entry`, which is empty; of its title, content and link
// only what `budget` wants. What is not wanted is read past unread: the walk checks it all the
// same.
Status ReadEntry(FeedWalk &walk, const EntryBudget &budget, FeedEntry &entry) {
  bool link_chosen = false;
  std::optional<Instant> published;
  std::optional<Instant> updated;
  for (;;) {
    Result<bool> child = walk.NextChild();
    if (!child) {
      return std::unexpected(std::move(child.error()));
    }
    if (!*child) {
      break;
    }
    // Extension elements are read past; a status is made only where a child is read.
    const AtomElement element = ChildElement(walk);
    switch (element) {
    case AtomElement::Title: {
      if (!budget.WantsTitle()) {
        continue;
      }
      Result<std::string> title = ReadTextElement(walk);
      if (!title) {
        return std::unexpected(std::move(title.error()));
      }
      entry.title = std::move(*title);
      break;
    }
    case AtomElement::Content: {
      if (!budget.WantsContent()) {
        continue;
      }
      Result<std::string> content = ReadTextElement(walk);
      if (!content) {
        return std::unexpected(std::move(content.error()));
      }
      entry.content = std::move(*content);
      break;
    }
    case AtomElement::Link:
      // The first alternate link decides, even when it has no href.
      if (!link_chosen && budget.WantsLink()) {
        const std::string_view rel = walk.ChildAttribute("rel").value_or("");
        if (rel.empty() || rel == "alternate") {
          entry.link = walk.ChildAttribute("href").value_or("");
          link_chosen = true;
        }
      }
      break;
    case AtomElement::Published:
    case AtomElement::Updated:
      if (!budget.WantsDates()) {
        break;
      }
      if (Status read =
              ReadDateElement(walk, element == AtomElement::Published ? published : updated);
          !read) {
        return read;
      }
      break;
    case AtomElement::Person:
    case AtomElement::Source:
      walk.EnterChild();
      if (Status walked = WalkUnused(walk, element == AtomElement::Source); !walked) {
        return walked;
      }
      break;
    case AtomElement::Entry:
    case AtomElement::Other:
      break;
    }
  }
  entry.published = published ? published : updated;
  return {};
}

} // namespace

Result<ParsedFeed> ReadAtomFeed(std::string_view body, const EntryDemand &demand) {
  FeedWalk walk(body);
  if (Status opened = walk.OpenRoot(); !opened) {
    return std::unexpected(std::move(opened.error()));
  }
  if (!NameIs(walk.RootLocalName(), "feed")) {
    return Fail(NotAtomMessage(walk.RootLocalName()));
  }
  ParsedFeed feed;
  EntryBudget budget(demand);
  for (;;) {
    Result<bool> child = walk.NextChild();
    if (!child) {
      return std::unexpected(std::move(child.error()));
    }
    if (!*child) {
      break;
    }
    const AtomElement element = ChildElement(walk);
    if (element == AtomElement::Entry) {
      walk.EnterChild();
      FeedEntry entry;
      if (Status read = ReadEntry(walk, budget, entry); !read) {
        return std::unexpected(std::move(read.error()));
      }
      if (budget.Read(entry)) {
        feed.entries.push_back(std::move(entry));
      }
    } else if (element == AtomElement::Person) {
      walk.EnterChild();
      if (Status walked = WalkUnused(walk, false); !walked) {
        return std::unexpected(std::move(walked.error()));
      }
    }
  }
  return feed;
}
