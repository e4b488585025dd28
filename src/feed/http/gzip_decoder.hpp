// Decoding a gzip-coded body as it arrives (zlib): member after member, the decoded bytes of
// all members joined, as a body may hold several gzip members back to back. It knows nothing
// of HTTP; the HTTP client feeds it the bytes of a body sent with "Content-Encoding: gzip".
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <zlib.h>

class GzipDecoder {
public:
  GzipDecoder() = default;
  GzipDecoder(const GzipDecoder &) = delete;
  GzipDecoder &operator=(const GzipDecoder &) = delete;
  ~GzipDecoder();

  // Appends what `input`, the next bytes of the body, decodes to. The cause when the data is
  // no gzip ("gzip: " and zlib's reason) or memory runs out ("out of memory reading the
  // body").
  [[nodiscard]] std::optional<std::string> Feed(std::string_view input, std::string &out);

  // After the last bytes: "gzip: unexpected end of data" when the body ended inside a member.
  [[nodiscard]] std::optional<std::string> Finish() const;

private:
  z_stream stream_{};
  bool started_ = false;
  bool in_member_ = false;
};
