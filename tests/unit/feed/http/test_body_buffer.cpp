/*
 * Tests how a response body is collected in memory and how fetch limits can be lowered for tests.
 * The first test appends patterned pieces to a BodyBuffer until one is refused, then takes the
 * joined body and checks its content and spare capacity. The second, built when GHFEED_TEST_HOOKS
 * is defined, passes settings to ShortenedForTests through an environment variable.
 */
#include "feed/http/body_buffer.hpp"

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "feed/http/http_client.hpp"
#include "feed/http/test_hooks.hpp"

namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

// A text of `size` bytes that shows where each byte came from.
std::string pattern(std::size_t size, char seed) {
  std::string text(size, '\0');
  // With seed 'A' the bytes run from 'A' to '}' and start again at byte 61. As 61 does not divide
  // a power of two, blocks of such a size that are swapped or repeated change the text.
  for (std::size_t i = 0; i < size; ++i) {
    text[i] = static_cast<char>(seed + static_cast<char>(i % 61));
  }
  return text;
}

TEST(BodyBuffer, JoinsPiecesInOrderUpToTheLimitAndNoFurther) {
  struct Case {
    const char *name;
    std::optional<std::size_t> announced;
    std::vector<std::size_t> pieces;
    std::size_t limit;
    std::size_t kept; // pieces taken before one passes the limit
  };
  // The second piece of "across many blocks" straddles the first MiB boundary. An announced length
  // is a hint and no cap: 10 bytes announced still lets more than 1 MiB in.
  const Case cases[] = {
      {"small, unknown length", {}, {10, 20, 30}, 1000, 3},
      {"across many blocks", {}, {kMiB - 1, 2, kMiB, 3 * kMiB + 5}, 8 * kMiB, 4},
      {"exactly the limit", {}, {kMiB, kMiB}, 2 * kMiB, 2},
      {"one byte past the limit", {}, {kMiB, kMiB, 1}, 2 * kMiB, 2},
      {"announced and sent", std::size_t{60}, {10, 20, 30}, 1000, 3},
      {"more sent than announced", std::size_t{10}, {10, 20, kMiB}, 4 * kMiB, 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    BodyBuffer buffer(c.limit, 64);
    if (c.announced) {
      buffer.ReserveAnnounced(*c.announced);
    }
    std::string expected;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < c.pieces.size(); ++i) {
      const std::string piece = pattern(c.pieces[i], static_cast<char>('A' + i));
      // A refused piece must leave the buffer as it was: in the row one byte past the limit,
      // Size() stays at 2 MiB.
      if (!buffer.Append(piece)) {
        break;
      }
      expected += piece;
      ++kept;
    }
    EXPECT_EQ(kept, c.kept);
    EXPECT_EQ(buffer.Size(), expected.size());
    const std::string body = buffer.Take();
    EXPECT_EQ(body, expected);
    EXPECT_GE(body.capacity(), body.size() + 64) << "the spare capacity after the body";
  }
}

#ifdef GHFEED_TEST_HOOKS
TEST(ShortenedForTests, OnlyShortensTheBounds) {
  struct Case {
    const char *setting; // nullptr: unset
    long connect_ms;
    long low_speed_seconds;
    long fetch_ms;
    std::size_t max_body_bytes;
  };
  // Settings are judged one by one, and a refused one keeps its default: 99999999 exceeds 30'000,
  // 0 would switch the bound off, and -5 and 1e9 are not plain digits.
  const Case cases[] = {
      {nullptr, 30'000, 60, 600'000, kMaxBodyBytes},
      {"connect_ms=200,low_speed_seconds=1,fetch_ms=900,max_body_bytes=4096", 200, 1, 900, 4096},
      {"fetch_ms=2000", 30'000, 60, 2000, kMaxBodyBytes},
      // Never longer, never off, never anything but digits.
      {"connect_ms=99999999,low_speed_seconds=0,fetch_ms=-5,max_body_bytes=1e9", 30'000, 60,
       600'000, kMaxBodyBytes},
      {"low_speed_bytes_per_second=1,bogus,=3,connect_ms=", 30'000, 60, 600'000, kMaxBodyBytes},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.setting != nullptr ? c.setting : "unset");
    if (c.setting != nullptr) {
      ::setenv("GHFEED_TEST_LIMITS", c.setting, 1);
    } else {
      ::unsetenv("GHFEED_TEST_LIMITS");
    }
    // The environment belongs to the whole process, so the variable is removed right after this
    // call, before it can reach another row or test.
    const FetchLimits limits = ShortenedForTests(FetchLimits{});
    ::unsetenv("GHFEED_TEST_LIMITS");
    EXPECT_EQ(limits.connect_ms, c.connect_ms);
    EXPECT_EQ(limits.low_speed_seconds, c.low_speed_seconds);
    EXPECT_EQ(limits.fetch_ms, c.fetch_ms);
    EXPECT_EQ(limits.max_body_bytes, c.max_body_bytes);
    // Not adjustable: the last row tries to set it to 1 and it stays at 100.
    EXPECT_EQ(limits.low_speed_bytes_per_second, 100);
  }
}
#endif

} // namespace
