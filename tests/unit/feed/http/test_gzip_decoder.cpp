#include "feed/http/gzip_decoder.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <zlib.h>

namespace {

// `text` as one gzip member, as a server's gzip writes it.
std::string Gzip(std::string_view text) {
  z_stream stream{};
  EXPECT_EQ(
      deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY),
      Z_OK);
  std::string out(deflateBound(&stream, static_cast<uLong>(text.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef *>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

struct Decoded {
  std::string body;
  std::optional<std::string> cause; // of Feed, else of Finish
};

// Feeds `coded` in pieces of `piece` bytes, as a transfer may hand them over.
Decoded Decode(std::string_view coded, std::size_t piece) {
  GzipDecoder decoder;
  Decoded decoded;
  for (std::size_t at = 0; at < coded.size(); at += piece) {
    decoded.cause = decoder.Feed(coded.substr(at, piece), decoded.body);
    if (decoded.cause) {
      return decoded;
    }
  }
  decoded.cause = decoder.Finish();
  return decoded;
}

// A text that does not shrink to nothing, larger than the decoder's 64 KiB output step.
std::string LongText() {
  std::string text;
  for (int i = 0; text.size() < 200'000; ++i) {
    text += "<entry><title>v" + std::to_string(i * 7919 % 100'003) + "</title></entry>\n";
  }
  return text;
}

TEST(GzipDecoder, DecodesWhateverThePieces) {
  const std::string long_text = LongText();
  const std::string first = Gzip("<feed>发布</feed>");
  const std::string second = Gzip(" and more");
  struct Case {
    const char *what;
    std::string coded;
    std::string body;
  };
  const Case cases[] = {
      {"one member", first, "<feed>发布</feed>"},
      {"a member of an empty text", Gzip(""), ""},
      {"members back to back, their texts joined", first + second + first,
       "<feed>发布</feed> and more<feed>发布</feed>"},
      {"a member larger than one output step", Gzip(long_text), long_text},
      {"nothing at all", "", ""},
  };
  for (const Case &c : cases) {
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{1} << 20}) {
      SCOPED_TRACE(std::string(c.what) + ", pieces of " + std::to_string(piece));
      const Decoded decoded = Decode(c.coded, piece);
      EXPECT_EQ(decoded.cause, std::nullopt);
      EXPECT_EQ(decoded.body, c.body);
    }
  }
}

TEST(GzipDecoder, NamesWhatIsWrong) {
  const std::string member = Gzip("<rss><channel/></rss>");
  std::string bad_check = member;
  bad_check[bad_check.size() - 6] ^= 0x55; // in the CRC-32 of the trailer
  struct Case {
    const char *what;
    std::string coded;
    std::string cause;
  };
  const Case cases[] = {
      {"a member cut short", member.substr(0, member.size() - 3), "gzip: unexpected end of data"},
      {"only the header", member.substr(0, 10), "gzip: unexpected end of data"},
      {"a second member cut short", member + member.substr(0, 12), "gzip: unexpected end of data"},
      {"no gzip at all", "<rss><channel/></rss>", "gzip: incorrect header check"},
      {"no gzip after a whole member", member + "<rss/>", "gzip: incorrect header check"},
      {"a wrong check value", bad_check, "gzip: incorrect data check"},
  };
  for (const Case &c : cases) {
    for (const std::size_t piece : {std::size_t{1}, std::size_t{1} << 20}) {
      SCOPED_TRACE(std::string(c.what) + ", pieces of " + std::to_string(piece));
      EXPECT_EQ(Decode(c.coded, piece).cause, c.cause);
    }
  }
}

} // namespace
