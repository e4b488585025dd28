// The response heads of one exchange, read from the header lines as libcurl hands them over:
// an HTTP proxy's answer to CONNECT first when the request goes through a tunnel, then any
// interim 1xx heads, then the final head of the server, then trailer lines. It picks out the
// few fields the fetch reads and says when the tunnel opens or is refused and when the final
// head is complete. Reading the body, and what a status means, belong to the HTTP client.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The fields of one head that the fetch reads.
struct ResponseHead {
  int code = 0;            // the status code, 0 when the status line holds none
  std::string status_text; // the status line after the protocol version and its spaces
  std::string location;    // the first Location field; empty counts as none
  std::optional<std::string> retry_after;           // the first Retry-After field
  bool gzip = false;                                // the first Content-Encoding field is gzip
  std::optional<unsigned long long> content_length; // the last well-formed Content-Length
};

// What a header line completed.
enum class HeadEvent {
  None,          // nothing yet: more lines of the same head, or an interim 1xx head ended
  TunnelOpen,    // the proxy answered CONNECT with 2xx: the server's heads follow
  TunnelRefused, // the proxy answered CONNECT with another status: Tunnel() holds its head
  FinalHead,     // the server's final head is complete: Head() holds it
};

class ResponseHeadReader {
public:
  // `through_tunnel`: the first final head is a proxy's answer to CONNECT.
  explicit ResponseHeadReader(bool through_tunnel) : in_tunnel_(through_tunnel) {}

  // Takes one header line, its line end included or not.
  HeadEvent TakeLine(std::string_view line);

  // The head being read, or the final one once it is complete.
  [[nodiscard]] const ResponseHead &Head() const { return head_; }
  // The proxy's answer to CONNECT, once it is complete; none without a tunnel.
  [[nodiscard]] const std::optional<ResponseHead> &Tunnel() const { return tunnel_; }
  // Whether a status line has begun a head that has not ended yet.
  [[nodiscard]] bool InHead() const { return stage_ == Stage::Fields; }
  // Whether the final head is complete: what follows is the body and its trailer lines.
  [[nodiscard]] bool Done() const { return stage_ == Stage::Done; }
  // Whether the tunnel is still to be opened (a proxy's answer not yet complete).
  [[nodiscard]] bool InTunnel() const { return in_tunnel_; }

private:
  enum class Stage { StatusLine, Fields, Done };
  // Which kept field the last line set, for an obsolete folded continuation line.
  enum class Field { None, Location, RetryAfter };

  void takeStatusLine(std::string_view line);
  void takeField(std::string_view line);
  void takeContinuation(std::string_view line);
  HeadEvent endOfHead();

  Stage stage_ = Stage::StatusLine;
  bool in_tunnel_;
  bool location_seen_ = false;
  bool encoding_seen_ = false;
  Field last_field_ = Field::None;
  ResponseHead head_;
  std::optional<ResponseHead> tunnel_;
};
