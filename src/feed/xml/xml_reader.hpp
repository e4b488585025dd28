// The lenient XML reader that kind detection and the Atom and RSS readers
// share: a pull reader over a whole body in memory that hands out one token at
// a time, with namespaces resolved, character data decoded and the raw inner
// markup of any element on request. It converts a body that starts with a
// UTF-16 byte-order mark (whatever its declaration says), or whose XML
// declaration names another encoding, to UTF-8 first (xml_encoding) and owns
// that copy. What the elements mean belongs to the feed readers.
//
// Leniency: an entity reference other than the five predefined ones, and a
// malformed reference (a number that names no character XML allows included),
// stays as written; an attribute without "=" takes its own name as value; an
// unquoted attribute value runs over ASCII letters, digits, "_", ":" and "-";
// an end tag that does not name the innermost open element closes open
// elements, innermost first, until one of its own (qualified) name is closed,
// and when no open element has that name it closes them all and the reading
// ends. Every other fault ends the reading with one error, "XML syntax error on
// line N: reason": among them bytes that are not UTF-8 and characters XML does
// not allow (controls, U+FFFE, U+FFFF) in text and attribute values. Line ends
// are normalised to line feeds, and in attribute values white space to spaces,
// as XML does; raw inner markup stays exactly as written.
//
// Usage, walking the children of the root:
//
//   XmlReader reader(body);
//   for (;;) {
//     Result<XmlToken> token = reader.Next();
//     if (!token) return std::unexpected(token.error());
//     if (*token == XmlToken::EndOfDocument) break;
//     if (*token != XmlToken::StartElement || reader.Depth() != 2) continue;
//     if (reader.LocalName() == "title") {
//       // Reads past the element too.
//       Result<std::string_view> inner = reader.ReadInnerMarkup();
//       ...
//     } else if (Status skipped = reader.Skip(); !skipped) {
//       return std::unexpected(skipped.error());
//     }
//   }
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "feed/xml/xml_namespace_scope.hpp"

// What Next() has just read.
enum class XmlToken : std::uint8_t {
  StartElement,          // a start tag; a self-closing one is followed by its EndElement
  EndElement,            // an end tag, written or implied by leniency
  CharData,              // character data, references decoded, line ends normalised
  CData,                 // a CDATA section's content
  Comment,               // a comment's content
  ProcessingInstruction, // Target() and Text(); the XML declaration is one too
  Doctype,               // a document type or other "<!" declaration, after the "<!"
  EndOfDocument,         // the root has been closed, or the body ended before any root
};

// An attribute of the current start tag; the views hold until the next call of
// Next().
struct XmlAttribute {
  std::string_view prefix; // as written; empty when the name has none
  std::string_view local;  // local name as written
  // The namespace the prefix is bound to; the prefix itself when no declaration
  // binds it; empty for an attribute without prefix.
  std::string_view space;
  std::string_view value; // decoded
};

class XmlReader {
public:
  // Reads `body`, which must outlive the reader; it is not copied unless it is
  // converted.
  explicit XmlReader(std::string_view body);
  XmlReader(const XmlReader &) = delete;
  XmlReader &operator=(const XmlReader &) = delete;

  // Reads the next token. After EndOfDocument, gives EndOfDocument again; after
  // an error, the same error again.
  [[nodiscard]] Result<XmlToken> Next();

  // Next(), reading past every token but StartElement, EndElement and EndOfDocument, with the
  // same checks and errors: for a reader that looks only at elements, as a walk over an
  // element's children does. The text it reads past is checked, never decoded.
  [[nodiscard]] Result<XmlToken> NextElementToken();

  // After a StartElement: Skip() and then NextElementToken() in one step, with the same checks
  // and errors, the element read past giving no EndElement token; elsewhere
  // NextElementToken(). For a walk over an element's children, which reads past most of them.
  [[nodiscard]] Result<XmlToken> SkipToNextElementToken();

  // From the start of the body: reads up to the root's start tag, leaving the
  // reader on it. Fails with the reading's error, or with "XML syntax error on
  // line N: no root element" when the body ends before any start tag.
  [[nodiscard]] Status ReadToRoot();

  // The token that Next() gave last.
  XmlToken Token() const { return token_; }

  // Name of the element of a StartElement or EndElement token: prefix and local
  // name as written, and the namespace as in XmlAttribute::space (the default
  // namespace applies).
  std::string_view Prefix() const { return prefix_; }
  std::string_view LocalName() const { return local_; }
  std::string_view Namespace() const { return space_; }
  // The element's name as written, prefix included.
  std::string_view QualifiedName() const { return qualified_; }

  // Attributes of a StartElement, in document order, namespace declarations
  // included.
  std::span<const XmlAttribute> Attributes() const;
  // The same attributes for a look at their names: a value that holds a
  // reference, a line end or a tab may still be as written there, and reads
  // decoded through AttributeValue. Most values are never asked for, and are
  // then never decoded.
  std::span<const XmlAttribute> AttributeNames() const {
    if (spaces_pending_) {
      ResolveAttributeSpaces();
    }
    return attributes_;
  }
  // The decoded value of the attribute at `index` of AttributeNames(), once that has been
  // asked for.
  std::string_view AttributeValue(std::size_t index) const {
    // Most tags have no value to decode: nothing to look up then.
    return to_decode_size_ == 0 ? attributes_[index].value : DecodedAttributeValue(index);
  }
  // The first attribute of the current start tag with this local name, in any
  // namespace.
  const XmlAttribute *FindAttribute(std::string_view local) const;
  // The bits of NameBit for the local names of the current start tag's attributes: 0 when it
  // has none. A bit it lacks tells, without a look at the attributes, that no attribute has a
  // name of that bit.
  std::uint64_t AttributeNameMask() const { return attribute_name_mask_; }
  // The bit of AttributeNameMask that stands for local name `local` (not empty), taken from its
  // size and its first and last bytes with ASCII letters in either case: names that differ
  // only in the case of those letters share it.
  static constexpr std::uint64_t NameBit(std::string_view local) {
    const auto fold = [](char c) {
      return static_cast<unsigned>(static_cast<unsigned char>(c) | 0x20);
    };
    return std::uint64_t{1} << ((fold(local.front()) + 2 * fold(local.back()) + 4 * local.size()) &
                                63);
  }
  // True for a StartElement written as "<name/>".
  bool IsEmptyElement() const { return empty_element_; }

  // Content of a CharData, CData, Comment, ProcessingInstruction (after the
  // target and the white space that follows it) or Doctype token; valid until
  // the next call of Next().
  std::string_view Text() const { return text_; }
  // Target of a ProcessingInstruction.
  std::string_view Target() const { return target_; }

  // Number of open elements, the one of a StartElement or EndElement token
  // included: 1 for the root's tags and for what stands directly in the root.
  std::size_t Depth() const { return open_.size(); }

  // The prefix, in lower case, under which the declarations in scope at the
  // current element bind namespace `space` (empty for a default namespace
  // declaration); when several do, the innermost. Nothing when no declaration
  // in scope binds it.
  std::optional<std::string_view> DeclaredPrefix(std::string_view space) const;
  // Changes with every declaration made or ended: while it stays the same, DeclaredPrefix
  // gives what it gave before.
  std::uint64_t ScopeChanges() const { return scope_.Changes(); }

  // After a StartElement: reads past the element and everything in it, leaving
  // the reader on that element's EndElement.
  [[nodiscard]] Status Skip();

  // After a StartElement: reads past the element as Skip() does and gives
  // everything between its start tag and its end tag exactly as written (after
  // conversion to UTF-8), as a view into the buffer. An element that a
  // mismatched end tag closes ends where that end tag begins, so its markup is
  // what it really contains and the end tag belongs to the element it names; a
  // self-closing element gives an empty view.
  [[nodiscard]] Result<std::string_view> ReadInnerMarkup();

  // After a StartElement: reads past the element and gives its own character
  // data and CDATA content joined in document order (references decoded),
  // without the text of any element inside it.
  [[nodiscard]] Result<std::string> ReadDirectText();

  // The UTF-8 text being read: the body, or its converted copy.
  std::string_view Buffer() const { return buf_; }

private:
  struct OpenElement {
    std::string_view qualified;
    std::uint32_t prefix_size; // 0 when the name has no prefix
    // the scope's Mark() before this element's declarations
    std::uint32_t binding_mark;
    std::size_t content_begin; // just after the start tag
    // The namespace, when the start tag made a token; a view without data when not looked up.
    std::string_view space;
  };

  // The steps of the reading give false after a fault, which error_ then holds.
  // Reads the next token; with `text` false, character data is only checked (a CharData token
  // with no text).
  [[nodiscard]] bool Advance(bool skipping, bool text);
  [[nodiscard]] bool ReadMarkup(bool skipping);
  // One version for the elements read past, one for the others.
  template <bool skipping> [[nodiscard]] bool ReadStartTag();
  // What a reading of a tag's attributes does besides checking them: nothing (an element read
  // past), or keep them in attributes_, note their names and declare their namespaces.
  enum class AttributePass : std::uint8_t { Skip, Keep };
  // The attributes of a start tag in `buffer` (buf_) from `i` (just after its name) through
  // its ">" or "/>", leaving `i` after the tag, with `self_closing` set for "/>";
  // `ends_inside` as ScanQualifiedName takes it.
  [[nodiscard]] bool ReadAttributes(std::string_view buffer, bool ends_inside, std::size_t &i,
                                    AttributePass pass, bool &self_closing);
  // One attribute at `i`, its name, "=" and value (or its name alone), leaving `i` after it.
  [[nodiscard]] bool ReadAttribute(std::string_view buffer, bool ends_inside, std::size_t &i,
                                   AttributePass pass);
  // Declares `prefix` bound to the attribute value `uri` as written.
  void DeclareNamespace(std::string_view prefix, std::string_view uri, bool needs_decoding);
  // The same for a value that holds a reference, a line end or a tab, decoded first: apart,
  // as hardly any does.
  void DeclareDecodedNamespace(std::string_view prefix, std::string_view uri);
  // AttributeValue for a tag with values to decode.
  std::string_view DecodedAttributeValue(std::size_t index) const;
  // Notes that the value of attribute `index`, from 64 on, is still to decode.
  void NoteMoreToDecode(std::size_t index);
  // Sets the namespaces of the current start tag's prefixed attributes.
  void ResolveAttributeSpaces() const;
  [[nodiscard]] bool ReadEndTag();
  // Just after the end tag at pos_ when it is "</", the innermost element's name and ">"; 0
  // when it is another.
  std::size_t InnermostEndTagEnd() const;
  // An end tag that is not "</" and the innermost element's name and ">".
  [[nodiscard]] bool ReadOtherEndTag(std::size_t tag_begin);
  // Character data of line ends and indentation alone up to a "<", the usual text between two
  // tags, read without the scan that ReadCharData sets up; false for any other text.
  [[nodiscard]] bool ReadIndentation();
  // ReadIndentation for indentation that holds carriage returns, which become line feeds.
  [[nodiscard]] bool ReadIndentationWithCarriageReturns();
  [[nodiscard]] bool ReadCharData(bool skipping);
  // Character data that Skip() reads past: checked up to the "<" that ends it, no token made.
  [[nodiscard]] bool SkipCharData();
  [[nodiscard]] bool ReadCData(bool skipping);
  [[nodiscard]] bool ReadComment();
  [[nodiscard]] bool ReadProcessingInstruction();
  [[nodiscard]] bool ReadDoctype();
  [[nodiscard]] bool ReadDeclaredEncoding(std::size_t declaration_begin);
  // The CDATA section whose content starts at `begin`: checked up to its "]]>", at `close`,
  // with `has_cr` set when it holds a carriage return.
  [[nodiscard]] bool ScanCData(std::size_t begin, std::size_t &close, bool &has_cr);
  // NextElementToken() as a step.
  [[nodiscard]] bool AdvanceToElementToken();
  // How SkipContent ends: with a fault; with the element closed at once, without a token and
  // nothing owed (by its own usual end tag, or as "<name/>"); or with its EndElement token.
  enum class Skipped : std::uint8_t { Fault, Closed, EndToken };
  // Skip() on a start tag: reads to that element's EndElement, which with `emit_end` false is
  // closed at once when its end tag is the usual one.
  template <bool emit_end> [[nodiscard]] Skipped SkipContent();
  void EmitEnd();
  void PopElement();
  // Keeps the error "XML syntax error on line N: why" for `position`; gives false.
  [[gnu::cold]] bool Fault(std::size_t position, std::string_view why);

  std::string_view buf_;
  std::string converted_;
  // The last byte of buf_ cannot be part of a name, so that a name ends before it.
  bool names_end_inside_ = false;
  std::size_t pos_ = 0;
  bool declaration_seen_ = false;
  bool encoding_settled_ = false; // by a byte-order mark, before any declaration
  bool root_seen_ = false;
  bool root_closed_ = false; // the root's end tag has been read: the reading is over
  std::optional<Error> error_;

  std::vector<OpenElement> open_;
  // EndElement tokens still owed to the last end tag.
  std::size_t closes_pending_ = 0;
  // The element of the last EndElement is still open, its declarations in
  // scope.
  bool pop_pending_ = false;
  std::size_t end_tag_begin_ = 0; // where the element being closed ends

  XmlToken token_ = XmlToken::EndOfDocument;
  std::string_view prefix_, local_, space_, qualified_, text_, target_;
  // Values are decoded when first asked for, into attribute_scratch_, whose room is made for
  // all of them when the tag is read, so that no decoding moves an earlier one.
  mutable std::vector<XmlAttribute> attributes_;
  mutable bool spaces_pending_ = false; // ResolveAttributeSpaces is owed
  std::uint64_t attribute_name_mask_ = 0;
  std::string declaration_scratch_;
  // Bit k: the value of attribute k holds a reference, a line end or a tab and is still as
  // written; for attribute k from 64 on, bit k % 64 of more_to_decode_[k / 64 - 1], whose
  // words go only as far as the last such value. Nearly every tag has fewer attributes, which
  // then need no vector.
  mutable std::uint64_t to_decode_ = 0;
  mutable std::vector<std::uint64_t> more_to_decode_;
  std::size_t to_decode_size_ = 0; // the bytes of the values still to decode, as written
  bool empty_element_ = false;
  std::string text_scratch_;
  mutable std::string attribute_scratch_;

  XmlNamespaceScope scope_;
};

// Reads the body leniently (marked or declared encoding converted) up to its first start
// tag and gives that tag's local name as written; an error if the reading fails
// or no start tag comes.
[[nodiscard]] Result<std::string> ReadRootLocalName(std::string_view body);
