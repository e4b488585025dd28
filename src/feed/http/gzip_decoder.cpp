/*
 * Runs zlib's inflate over input cut at arbitrary points, handing each decoded piece to a sink
 * before the next overwrites it. The stream's state outlives a call, so a member may span several
 * Feed calls. Finish belongs after the last one, when a member still open means a truncated body.
 */
#include "feed/http/gzip_decoder.hpp"

#include <algorithm>
#include <climits>
#include <cstddef>

namespace {

constexpr std::string_view kOutOfMemory = "out of memory reading the body";
constexpr std::string_view kTruncated = "gzip: unexpected end of data";

std::string badData(const char *zlib_message) {
  return "gzip: " + std::string(zlib_message != nullptr ? zlib_message : "invalid data");
}

} // namespace

GzipDecoder::~GzipDecoder() {
  if (started_) {
    inflateEnd(&stream_);
  }
}

std::optional<std::string> GzipDecoder::Feed(std::string_view input, const Sink &sink) {
  constexpr std::size_t kPiece = 64 * 1024;
  auto *next = reinterpret_cast<Bytef *>(const_cast<char *>(input.data()));
  std::size_t left = input.size();
  while (left > 0) {
    if (!started_) {
      piece_ = std::make_unique_for_overwrite<char[]>(kPiece);
      // Adding 16 to the window bits makes zlib take only the gzip wrapper; a bare zlib stream
      // fails as bad data.
      if (inflateInit2(&stream_, 16 + MAX_WBITS) != Z_OK) {
        return std::string(kOutOfMemory);
      }
      started_ = true;
    } else if (!in_member_) {
      // Input left after a finished member must begin another one; the reset keeps zlib's
      // allocations.
      inflateReset(&stream_);
    }
    in_member_ = true;
    const auto piece = static_cast<uInt>(std::min<std::size_t>(left, UINT_MAX));
    stream_.next_in = next;
    stream_.avail_in = piece;
    int code = Z_OK;
    // A full piece may leave output pending inside zlib with no input left, hence another call. If
    // exactly 65536 bytes were due, that call makes no progress and gives Z_BUF_ERROR, which is no
    // fault.
    do {
      stream_.next_out = reinterpret_cast<Bytef *>(piece_.get());
      stream_.avail_out = static_cast<uInt>(kPiece);
      code = inflate(&stream_, Z_NO_FLUSH);
      const std::size_t produced = kPiece - stream_.avail_out;
      if (produced > 0) {
        if (std::optional<std::string> stop = sink(std::string_view(piece_.get(), produced))) {
          return stop;
        }
      }
    } while (code == Z_OK && (stream_.avail_in > 0 || stream_.avail_out == 0));
    const std::size_t used = piece - stream_.avail_in;
    next += used;
    left -= used;
    switch (code) {
    case Z_STREAM_END:
      in_member_ = false;
      break;
    case Z_OK:
    case Z_BUF_ERROR: // all of this piece taken; the member goes on in the next one
      break;
    case Z_MEM_ERROR:
      return std::string(kOutOfMemory);
    default:
      return badData(stream_.msg);
    }
  }
  return std::nullopt;
}

std::optional<std::string> GzipDecoder::Feed(std::string_view input, std::string &out) {
  return Feed(input, [&out](std::string_view decoded) -> std::optional<std::string> {
    out.append(decoded);
    return std::nullopt;
  });
}

std::optional<std::string> GzipDecoder::Finish() const {
  // Still false when no byte was fed, so an empty body passes.
  if (in_member_) {
    return std::string(kTruncated);
  }
  return std::nullopt;
}
