// ASCII character classes and case folding, as protocols, markup and date texts read them: no
// locale, and no byte above 0x7F is ever a letter, digit or space. Unicode classes (white space,
// name characters) stay with the modules that need them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

constexpr bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool IsAsciiUpper(char c) { return c >= 'A' && c <= 'Z'; }
constexpr bool IsAsciiLower(char c) { return c >= 'a' && c <= 'z'; }
constexpr bool IsAsciiAlpha(char c) { return IsAsciiUpper(c) || IsAsciiLower(c); }
constexpr bool IsAsciiAlnum(char c) { return IsAsciiAlpha(c) || IsAsciiDigit(c); }
constexpr bool IsAsciiHexDigit(char c) {
  return IsAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// ASCII white space as HTML and encoding labels know it: tab, line feed, form feed, carriage
// return and space (not the vertical tab).
constexpr bool IsAsciiWhitespace(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

// The value of `c` as a digit of a base up to 36, letters in either case counting from 10;
// -1 for anything else.
constexpr int AsciiDigitValue(char c) {
  if (IsAsciiDigit(c)) {
    return c - '0';
  }
  if (IsAsciiLower(c)) {
    return c - 'a' + 10;
  }
  if (IsAsciiUpper(c)) {
    return c - 'A' + 10;
  }
  return -1;
}

// The value of the hex digit `c`, or -1.
constexpr int HexDigitValue(char c) { return IsAsciiHexDigit(c) ? AsciiDigitValue(c) : -1; }

constexpr char AsciiToLower(char c) {
  return IsAsciiUpper(c) ? static_cast<char>(c - 'A' + 'a') : c;
}

// Appends the `digits` lowest hex digits of `value` to `out`, most significant first, in small
// letters (escapes such as \x1b and \u00a0) or in capitals (percent-encoding, U+FFFE).
inline void AppendLowerHex(std::string &out, std::uint32_t value, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
    out += "0123456789abcdef"[(value >> shift) & 0xF];
  }
}
inline void AppendUpperHex(std::string &out, std::uint32_t value, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
    out += "0123456789ABCDEF"[(value >> shift) & 0xF];
  }
}

// `text` with its ASCII capitals made small letters; every other byte as it is.
inline std::string AsciiLowered(std::string_view text) {
  std::string lower(text);
  for (char &c : lower) {
    c = AsciiToLower(c);
  }
  return lower;
}

constexpr bool HasAsciiUpper(std::string_view text) {
  for (const char c : text) {
    if (IsAsciiUpper(c)) {
      return true;
    }
  }
  return false;
}

constexpr bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiToLower(a[i]) != AsciiToLower(b[i])) {
      return false;
    }
  }
  return true;
}

// Whether `text` begins with `lower_prefix` (written in small letters), ignoring the case of
// ASCII letters in `text`.
constexpr bool StartsWithIgnoringAsciiCase(std::string_view text, std::string_view lower_prefix) {
  if (text.size() < lower_prefix.size()) {
    return false;
  }
  for (std::size_t i = 0; i < lower_prefix.size(); ++i) {
    if (AsciiToLower(text[i]) != lower_prefix[i]) {
      return false;
    }
  }
  return true;
}
