#include "base/base64.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

struct Case {
  const char *input;
  std::optional<std::string> expected;
};

TEST(DecodeBase64, StandardAlphabetWithRequiredPadding) {
  using namespace std::string_literals;
  const Case cases[] = {
      {"", ""},
      {"aGVsbG8=", "hello"},
      {"aGVsbA==", "hell"},
      {"aGVs", "hel"},
      {"+/+/", "\xfb\xff\xbf"},
      // Decoded bytes are kept whether or not they are UTF-8, NUL included.
      {"/wA=", "\xff\0"s},
      // Line breaks are ignored anywhere, even between the "=" signs.
      {"aGVs\r\nbG8=\n", "hello"},
      {"aGVsbA=\r\n=", "hell"},
      // Unused bits of the last character are not checked.
      {"aGVsbB==", "hell"},
      // Missing padding, padding inside, a wrong amount of it, other alphabets,
      // spaces.
      {"aGVsbG8", std::nullopt},
      {"aGVsbA=", std::nullopt},
      {"aGVsbA", std::nullopt},
      {"aG==bG8=", std::nullopt},
      {"a===", std::nullopt},
      {"====", std::nullopt},
      {"aGVsbG8-", std::nullopt},
      {"aGVs_G8=", std::nullopt},
      {"aGVs bG8=", std::nullopt},
      {"aGVs\tbG8=", std::nullopt},
      {"Tom & Jerry", std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(DecodeBase64(c.input), c.expected);
  }
}

} // namespace
