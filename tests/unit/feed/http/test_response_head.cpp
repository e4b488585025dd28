#include "feed/http/response_head.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Feeds `lines` to a reader and gives the events in one line ("-" for None), then the head:
// "EVENTS | STATUS TEXT | location=... retry-after=... gzip length=N".
std::string Read(const std::vector<std::string> &lines, bool through_tunnel = false) {
  ResponseHeadReader reader(through_tunnel);
  std::string events;
  for (const std::string &line : lines) {
    switch (reader.TakeLine(line)) {
    case HeadEvent::None:
      events += "-";
      break;
    case HeadEvent::TunnelOpen:
      events += "T";
      break;
    case HeadEvent::TunnelRefused:
      events += "R";
      break;
    case HeadEvent::FinalHead:
      events += "F";
      break;
    }
  }
  // A refused tunnel's answer is what the fetch reports.
  const ResponseHead &head = events.ends_with('R') ? *reader.Tunnel() : reader.Head();
  std::string text = events + " | " + head.status_text + " |";
  if (!head.location.empty()) {
    text += " location=" + head.location;
  }
  if (head.retry_after) {
    text += " retry-after=" + *head.retry_after;
  }
  if (head.gzip) {
    text += " gzip";
  }
  if (head.content_length) {
    text += " length=" + std::to_string(*head.content_length);
  }
  return text;
}

TEST(ResponseHeadReader, ReadsTheHeadsOfOneExchange) {
  struct Case {
    const char *name;
    std::vector<std::string> lines;
    bool through_tunnel;
    std::string expected;
  };
  const Case cases[] = {
      {"a plain head",
       {"HTTP/1.1 200 OK\r\n", "Content-Length: 12\r\n", "\r\n"},
       false,
       "--F | 200 OK | length=12"},
      {"a status line with the code alone", {"HTTP/1.1 204\r\n", "\r\n"}, false, "-F | 204 |"},
      {"spaces after the version are skipped",
       {"HTTP/1.1   404 Not Found\r\n", "\r\n"},
       false,
       "-F | 404 Not Found |"},
      // Interim heads have fields of their own, which do not reach the final head.
      {"1xx heads before the final one",
       {"HTTP/1.1 100 Continue\r\n", "Location: /no\r\n", "\r\n", "HTTP/1.1 103 Early Hints\r\n",
        "Link: </s.css>\r\n", "\r\n", "HTTP/1.1 200 OK\r\n", "\r\n"},
       false,
       "-------F | 200 OK |"},
      // Through a tunnel the proxy's answer comes first; the server's head is the one read.
      {"a tunnel's 200, then the server's 404",
       {"HTTP/1.1 200 Connection established\r\n", "\r\n", "HTTP/1.1 404 Not Found\r\n",
        "Content-Length: 9\r\n", "\r\n"},
       true,
       "-T--F | 404 Not Found | length=9"},
      {"a tunnel's answer with fields, then a gzip body's head",
       {"HTTP/1.0 200 OK\r\n", "Proxy-Agent: squid\r\n", "Content-Encoding: identity\r\n", "\r\n",
        "HTTP/1.1 200 OK\r\n", "Content-Encoding: gzip\r\n", "\r\n"},
       true,
       "---T--F | 200 OK | gzip"},
      {"a tunnel's 1xx, then its 200, then a redirect",
       {"HTTP/1.1 100 Continue\r\n", "\r\n", "HTTP/1.1 200 OK\r\n", "\r\n",
        "HTTP/1.1 301 Moved Permanently\r\n", "Location: /new\r\n", "\r\n"},
       true,
       "---T--F | 301 Moved Permanently | location=/new"},
      {"a refused tunnel",
       {"HTTP/1.1 407 Proxy Authentication Required\r\n",
        "Proxy-Authenticate: Basic realm=\"p\"\r\n", "Retry-After: 5\r\n", "\r\n"},
       true,
       "---R | 407 Proxy Authentication Required | retry-after=5"},
      // Without a tunnel, the first final head is the server's even if it reads like one.
      {"no tunnel: a 200 Connection established is the response",
       {"HTTP/1.1 200 Connection established\r\n", "\r\n", "HTTP/1.1 404 Not Found\r\n", "\r\n"},
       false,
       "-F-- | 200 Connection established |"},
      // Repeated fields: the first Location, Retry-After and Content-Encoding count, the last
      // well-formed Content-Length.
      {"repeated fields",
       {"HTTP/1.1 302 Found\r\n", "location: /first\r\n", "Location: /second\r\n",
        "Retry-After: 7\r\n", "RETRY-AFTER: 9\r\n", "Content-Encoding: gzip\r\n",
        "Content-Encoding: br\r\n", "Content-Length: 5\r\n", "Content-Length: 6\r\n",
        "Content-Length: x\r\n", "\r\n"},
       false,
       "----------F | 302 Found | location=/first retry-after=7 gzip length=6"},
      {"an empty Location counts as none, and the first one still wins",
       {"HTTP/1.1 301 Moved\r\n", "Location:\r\n", "Location: /later\r\n", "\r\n"},
       false,
       "---F | 301 Moved |"},
      // An obsolete folded line goes on the field before it, joined by one space.
      {"continuation lines",
       {"HTTP/1.1 301 Moved\r\n", "Location: /a\r\n", " \t/b \r\n", "X-Other: 1\r\n",
        "  ignored\r\n", "Retry-After:\r\n", "\t12\r\n", "\r\n"},
       false,
       "-------F | 301 Moved | location=/a /b retry-after=12"},
      {"a continuation line first is dropped",
       {"HTTP/1.1 200 OK\r\n", " stray\r\n", "\r\n"},
       false,
       "--F | 200 OK |"},
      {"lines without a line end, or with a bare one",
       {"HTTP/1.1 200 OK", "Content-Length: 3\n", ""},
       false,
       "--F | 200 OK | length=3"},
      // Trailer fields of a chunked body change nothing.
      {"trailers",
       {"HTTP/1.1 200 OK\r\n", "\r\n", "Location: /x\r\n", "\r\n"},
       false,
       "-F-- | 200 OK |"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Read(c.lines, c.through_tunnel), c.expected);
  }
}

TEST(ResponseHeadReader, SaysWhereTheExchangeStands) {
  ResponseHeadReader reader(true);
  EXPECT_TRUE(reader.InTunnel());
  EXPECT_FALSE(reader.InHead());
  (void)reader.TakeLine("HTTP/1.1 200 Connection established\r\n");
  EXPECT_TRUE(reader.InHead());
  EXPECT_EQ(reader.TakeLine("\r\n"), HeadEvent::TunnelOpen);
  EXPECT_FALSE(reader.InTunnel());
  ASSERT_TRUE(reader.Tunnel());
  EXPECT_EQ(reader.Tunnel()->code, 200);
  EXPECT_FALSE(reader.InHead());
  EXPECT_FALSE(reader.Done());
  (void)reader.TakeLine("HTTP/1.1 200 OK\r\n");
  EXPECT_EQ(reader.TakeLine("\r\n"), HeadEvent::FinalHead);
  EXPECT_TRUE(reader.Done());
  EXPECT_EQ(reader.Head().status_text, "200 OK");
  EXPECT_EQ(reader.Head().code, 200);
}

} // namespace
