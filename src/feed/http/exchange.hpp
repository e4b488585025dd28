// One request and its response as libcurl's callbacks see them: the header lines go to the
// response-head reader, the body to its buffer, gzip-decoded as it comes and never past its
// limit, and each TLS connection gets the process's trusted roots. The callbacks are the
// border to C: nothing unwinds through libcurl, a failure ends the transfer with its cause.
// Setting up libcurl and reading what a finished transfer means are the session's.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <curl/curl.h>

#include "feed/http/body_buffer.hpp"
#include "feed/http/gzip_decoder.hpp"
#include "feed/http/response_head.hpp"

struct Exchange {
  // `through_tunnel`: the request goes through a proxy's CONNECT tunnel. `limit`: the most
  // bytes of the decoded body; `spare`: the capacity the body keeps after its bytes.
  Exchange(bool through_tunnel, std::size_t limit, std::size_t spare)
      : heads(through_tunnel), body(limit, spare), body_limit(limit) {}

  ResponseHeadReader heads;
  bool stopped_at_head = false; // the status was not 2xx, so the body was not read
  bool tunnel_refused = false;  // the proxy answered CONNECT with a status other than 2xx
  BodyBuffer body;
  std::size_t body_limit;
  GzipDecoder decoder;
  std::optional<std::string> failure; // why a callback ended the transfer
  std::size_t head_bytes = 0;         // of the header lines received so far

  // Gives false to end the transfer.
  [[nodiscard]] bool TakeHeaderLine(std::string_view line);
  [[nodiscard]] bool TakeBody(std::string_view data);

private:
  bool takeFinalHead();
};

// libcurl's callbacks, each given the Exchange as its user data.
size_t OnHeader(char *data, size_t size, size_t count, void *user) noexcept;
size_t OnBody(char *data, size_t size, size_t count, void *user) noexcept;
CURLcode OnSslContext(CURL *handle, void *ssl_context, void *user) noexcept;
