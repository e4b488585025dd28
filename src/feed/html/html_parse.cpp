#include "feed/html/html_parse.hpp"

#include <bit>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "base/ascii.hpp"

// Memory for one parse. gumbo frees and grows its buffers as it goes, so freed
// blocks are kept in lists by power-of-two size and handed out again; nothing
// goes back to the system before the arena itself goes, all at once.
class HtmlArena {
public:
  HtmlArena() = default;
  HtmlArena(const HtmlArena &) = delete;
  HtmlArena &operator=(const HtmlArena &) = delete;
  ~HtmlArena() {
    for (void *chunk : chunks_)
      std::free(chunk);
  }

  void *Allocate(std::size_t size) {
    const std::size_t size_class = ClassOf(size + kHeader);
    std::byte *block = free_[size_class];
    if (block != nullptr) {
      std::memcpy(&free_[size_class], block + kHeader, sizeof(std::byte *));
    } else {
      block = Carve(std::size_t{1} << size_class);
    }
    std::memcpy(block, &size_class, sizeof size_class);
    return block + kHeader;
  }

  void Release(void *pointer) {
    if (pointer == nullptr)
      return;
    std::byte *block = static_cast<std::byte *>(pointer) - kHeader;
    std::size_t size_class = 0;
    std::memcpy(&size_class, block, sizeof size_class);
    std::memcpy(block + kHeader, &free_[size_class], sizeof(std::byte *));
    free_[size_class] = block;
  }

  static void *GumboAllocate(void *arena, std::size_t size) {
    return static_cast<HtmlArena *>(arena)->Allocate(size);
  }
  static void GumboRelease(void *arena, void *pointer) {
    static_cast<HtmlArena *>(arena)->Release(pointer);
  }

private:
  // Each block starts with its size class, padded so that what follows keeps
  // malloc's alignment; the smallest block still holds the free-list link after
  // the header.
  static constexpr std::size_t kHeader = alignof(std::max_align_t);
  static constexpr std::size_t kSmallestClass = 5; // 32 bytes
  static constexpr std::size_t kChunkClass = 18;   // 256 KiB chunks for the small blocks
  static constexpr std::size_t kClassCount = sizeof(std::size_t) * 8;

  static std::size_t ClassOf(std::size_t size) {
    const std::size_t width = std::bit_width(size - 1);
    return width < kSmallestClass ? kSmallestClass : width;
  }

  std::byte *Carve(std::size_t size) {
    if (remaining_ < size) [[unlikely]]
      return CarveFromNewChunk(size);
    std::byte *block = cursor_;
    cursor_ += size;
    remaining_ -= size;
    return block;
  }

  // Out of line, so that the common path of an allocation stays short.
  [[gnu::noinline]] std::byte *CarveFromNewChunk(std::size_t size) {
    if (size > (std::size_t{1} << kChunkClass) / 4)
      return NewChunk(size);
    cursor_ = NewChunk(std::size_t{1} << kChunkClass);
    remaining_ = std::size_t{1} << kChunkClass;
    return Carve(size);
  }

  std::byte *NewChunk(std::size_t size) {
    void *chunk = std::malloc(size);
    // gumbo has no way to report a failed allocation; stop rather than write
    // through null.
    if (chunk == nullptr)
      std::abort();
    chunks_.push_back(chunk);
    return static_cast<std::byte *>(chunk);
  }

  std::vector<void *> chunks_;
  std::byte *free_[kClassCount] = {};
  std::byte *cursor_ = nullptr;
  std::size_t remaining_ = 0;
};

namespace {

// A document type is read only before anything but white space and comments,
// and those comments come first among the document's children; the index is the
// number of them that stand before it in the markup.
std::size_t FindDoctypeIndex(const GumboOutput &output, std::string_view markup) {
  const GumboVector &children = output.document->v.document.children;
  std::size_t pos = markup.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  std::size_t index = 0;
  while (index < children.length) {
    while (pos < markup.size() && IsAsciiWhitespace(markup[pos]))
      ++pos;
    const auto *child = static_cast<const GumboNode *>(children.data[index]);
    if (child->type != GUMBO_NODE_COMMENT)
      break;
    const GumboStringPiece &source = child->v.text.original_text;
    if (source.data != markup.data() + pos)
      break;
    pos += source.length;
    ++index;
  }
  return index;
}

} // namespace

std::optional<HtmlDocument> HtmlDocument::Parse(std::string_view markup,
                                                std::size_t nesting_limit) {
  if (ExceedsHtmlParseBounds(markup, nesting_limit))
    return std::nullopt;
  auto arena = std::make_unique<HtmlArena>();
  GumboOptions options = kGumboDefaultOptions;
  options.allocator = &HtmlArena::GumboAllocate;
  options.deallocator = &HtmlArena::GumboRelease;
  options.userdata = arena.get();
  options.max_errors = 0;
  // An empty view may carry no buffer; gumbo reads through the pointer it gets.
  const char *buffer = markup.empty() ? "" : markup.data();
  GumboOutput *output = gumbo_parse_with_options(&options, buffer, markup.size());
  if (output == nullptr || output->document == nullptr)
    return std::nullopt;
  const std::size_t doctype_index = FindDoctypeIndex(*output, markup);
  return HtmlDocument(std::move(arena), output, doctype_index);
}

HtmlDocument::HtmlDocument(std::unique_ptr<HtmlArena> arena, GumboOutput *output,
                           std::size_t doctype_index)
    : arena_(std::move(arena)), output_(output), doctype_index_(doctype_index) {}

HtmlDocument::HtmlDocument(HtmlDocument &&) noexcept = default;
HtmlDocument &HtmlDocument::operator=(HtmlDocument &&) noexcept = default;
HtmlDocument::~HtmlDocument() = default;

GumboNode *HtmlDocument::Document() const { return output_->document; }

GumboNode *HtmlDocument::Body() const {
  const GumboNode *root = output_->root;
  if (root == nullptr || root->type != GUMBO_NODE_ELEMENT)
    return nullptr;
  const GumboVector &children = root->v.element.children;
  for (unsigned i = 0; i < children.length; ++i) {
    auto *child = static_cast<GumboNode *>(children.data[i]);
    if (child->type == GUMBO_NODE_ELEMENT && child->v.element.tag == GUMBO_TAG_BODY &&
        child->v.element.tag_namespace == GUMBO_NAMESPACE_HTML)
      return child;
  }
  return nullptr;
}

bool HtmlDocument::HasDoctype() const { return output_->document->v.document.has_doctype; }

std::size_t HtmlDocument::DoctypeIndex() const { return doctype_index_; }

const char *HtmlDocument::Keep(std::string_view text) {
  auto *copy = static_cast<char *>(arena_->Allocate(text.size() + 1));
  std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  return copy;
}
