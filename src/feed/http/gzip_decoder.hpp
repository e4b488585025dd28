// Decoding a gzip-coded body as it arrives (zlib): member after member, the decoded bytes of
// all members joined, as a body may hold several gzip members back to back. It knows nothing
// of HTTP; the HTTP client feeds it the bytes of a body sent with "Content-Encoding: gzip".
#pragma once

#include <functional>
#include <memory>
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

  // Receives the decoded bytes a piece (at most 64 KiB) at a time; gives the cause that
  // stops the decoding, or nothing to go on.
  using Sink = std::function<std::optional<std::string>(std::string_view decoded)>;

  // Hands what `input`, the next bytes of the body, decodes to to `sink`. The cause when the
  // data is no gzip ("gzip: " and zlib's reason), memory runs out ("out of memory reading
  // the body") or the sink stops it (its cause). A bomb is stopped within one piece of output.
  [[nodiscard]] std::optional<std::string> Feed(std::string_view input, const Sink &sink);

  // The same, appending to `out`.
  [[nodiscard]] std::optional<std::string> Feed(std::string_view input, std::string &out);

  // After the last bytes: "gzip: unexpected end of data" when the body ended inside a member.
  [[nodiscard]] std::optional<std::string> Finish() const;

private:
  std::unique_ptr<char[]> piece_; // where inflate writes, before the sink takes it
  z_stream stream_{};
  bool started_ = false;
  bool in_member_ = false;
};
