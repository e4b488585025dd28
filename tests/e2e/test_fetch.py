"""Fetching: the request on the wire, redirects, the status test, gzip bodies, TLS, exchange
failures and their texts, and recognising the kind of a body."""

import gzip
import shutil
import subprocess
from pathlib import Path

from harness import Case, Route, case_tests, certificates, fill, main, redirect

FEED = "/o/r/releases.atom"
ADDRESS = "{http}" + FEED  # what -u {http}/o/r -r completes to
RELEASE_RUN = ["-u", "{http}/o/r", "-r"]
HEADING = "=== 发布版本信息 ===\n"

# A valid JSON Feed whose one item is undated: it gives no record, so the run prints its
# heading and writes an empty report file whatever the date reader makes of dates.
JSON_FEED = ('{"version": "https://jsonfeed.org/version/1.1", "title": "t",'
             ' "items": [{"id": "1", "title": "undated", "content_text": "x"}]}')
ATOM_FEED = '<feed xmlns="http://www.w3.org/2005/Atom"><title>t</title></feed>'
NOT_A_FEED = "just some text\n"


def failure(text: str, address: str = ADDRESS) -> str:
    """The error text line, then run control's release fetch-error line."""
    return f"{text}\n解析发布版本时出错: {address} {text}\n"


def undetected(name: str, address: str = ADDRESS, **fields) -> Case:
    fields.setdefault("args", RELEASE_RUN)
    return Case(name, stdout=failure("Failed to detect feed type", address), status=1, **fields)


def fails(name: str, text: str, address: str = ADDRESS, **fields) -> Case:
    fields.setdefault("args", RELEASE_RUN)
    return Case(name, stdout=failure(text, address), status=1, **fields)


def empty_report(name: str, **fields) -> Case:
    """A run that reads a feed without dated entries: the heading and an empty report file."""
    fields.setdefault("args", RELEASE_RUN)
    return Case(name, stdout=HEADING, files={"releases.atom": ""}, **fields)


def platform_failure(name: str, requested: str, cause_part: str, address: str = ADDRESS,
                     requests: int = 0, **fields) -> Case:
    """`Get "REQUESTED": CAUSE` with a cause worded by the TLS or socket layer: the cause must
    hold `cause_part`, and run control's line must repeat the text."""

    def check(test, result):
        names = test.server.placeholders()
        lines = result.stdout.decode().split("\n")
        test.assertEqual(3, len(lines), result.stdout)
        prefix = f'Get "{fill(requested, names)}": '
        test.assertTrue(lines[0].startswith(prefix), lines[0])
        test.assertIn(cause_part, lines[0][len(prefix):])
        test.assertEqual(f"解析发布版本时出错: {fill(address, names)} {lines[0]}", lines[1])
        test.assertEqual("", lines[2])
        test.assertEqual(requests, len(result.requests))

    fields.setdefault("args", RELEASE_RUN)
    return Case(name, stdout=None, status=1, check=check, **fields)


def status_text_or_refused(status_text: str):
    """A status line that HTTP does not allow: libcurl 7.88 hands it on and the status text
    must then be `status_text`; libcurl 8.14 refuses it, which must end as an exchange failure
    (its wording is libcurl's own)."""

    def check(test, result):
        address = fill(ADDRESS, test.server.placeholders())
        stdout = result.stdout.decode()
        if stdout.startswith("http error: "):
            test.assertEqual(failure(f"http error: {status_text}", address), stdout)
            return
        lines = stdout.split("\n")
        test.assertEqual(3, len(lines), stdout)
        test.assertTrue(lines[0].startswith(f'Get "{address}": '), lines[0])
        test.assertEqual(f"解析发布版本时出错: {address} {lines[0]}", lines[1])

    return check


def sent_exactly(host: str, target: str):
    """The one request: GET of the target over HTTP/1.1 with these three fields, no others."""

    def check(test, result):
        test.assertEqual(1, len(result.requests))
        request = result.requests[0]
        test.assertEqual(("GET", target, "HTTP/1.1"),
                         (request.method, request.target, request.version))
        expected = [("Host", fill(host, test.server.placeholders())),
                    ("User-Agent", "ghfeed/1.0"), ("Accept-Encoding", "gzip")]
        test.assertEqual(sorted(expected), sorted(request.headers))

    return check


def requested(*targets: str, referers=None):
    """The targets requested, in order, each with GET and no credentials; and, when given, the
    Referer of each (None: no Referer)."""

    def check(test, result):
        test.assertEqual(list(targets), [request.target for request in result.requests])
        for request in result.requests:
            test.assertEqual("GET", request.method)
            test.assertEqual("ghfeed/1.0", request.header("User-Agent"))
            test.assertEqual("gzip", request.header("Accept-Encoding"))
            for absent in ("Authorization", "Cookie", "Accept"):
                test.assertIsNone(request.header(absent), absent)
        if referers is not None:
            names = test.server.placeholders()
            test.assertEqual([fill(r, names) if r else None for r in referers],
                             [request.header("Referer") for request in result.requests])

    return check


def later(location: str, status: int = 302):
    """A redirect whose Location gets the server's placeholders when it is requested, since
    the ports are known only then."""
    return lambda request: redirect(fill(location, FetchCases.server.placeholders()), status)


def chain(length: int, final: Route) -> dict:
    """/r/LENGTH redirects to /r/LENGTH-1, and so on down to /r/0, which is `final`."""
    routes = {f"/r/{n}": redirect(f"/r/{n - 1}") for n in range(1, length + 1)}
    routes["/r/0"] = final
    return routes


def gzip_members(text: str, cut: int) -> bytes:
    """The text as two gzip members back to back, cut where neither half is valid alone."""
    data = text.encode()
    return gzip.compress(data[:cut]) + gzip.compress(data[cut:])


def trusted_directory(cwd: Path) -> None:
    """certs/ holding the test CA under its subject-hash name, as OpenSSL looks it up."""
    ca = certificates().ca
    digest = subprocess.run(["openssl", "x509", "-hash", "-noout", "-in", str(ca)], check=True,
                            capture_output=True, text=True).stdout.strip()
    (cwd / "certs").mkdir()
    shutil.copy(ca, cwd / "certs" / f"{digest}.0")


GZIP = [("Content-Encoding", "gzip")]

CASES = [
    # The request as the server sees it.
    undetected("the request holds Host, User-Agent and Accept-Encoding and nothing else",
               routes={FEED: Route(body=NOT_A_FEED)},
               check=sent_exactly("127.0.0.1:{http_port}", FEED)),
    undetected("the same request over HTTPS", address="{https}" + FEED,
               args=["-u", "{https}/o/r", "-r"], routes={FEED: Route(body=NOT_A_FEED)},
               check=sent_exactly("localhost:{https_port}", FEED)),
    # Dot segments stay, a space and non-ASCII go out escaped, escapes present are kept.
    undetected("the target is the address as the URL module writes it",
               address="{http}/a/../b/./c%41 d/é", args=["-u", "{http}/a/../b/./c%41 d/é"],
               routes={"/a/../b/./c%41%20d/%C3%A9": Route(body=NOT_A_FEED)},
               check=sent_exactly("127.0.0.1:{http_port}", "/a/../b/./c%41%20d/%C3%A9")),
    undetected("user-info is never sent as credentials",
               address="http://user:***@127.0.0.1:{http_port}" + FEED,
               args=["-u", "http://user:secret@127.0.0.1:{http_port}/o/r", "-r"],
               routes={FEED: Route(body=NOT_A_FEED)},
               check=sent_exactly("127.0.0.1:{http_port}", FEED)),

    # The status test, with the status text as the server sent it.
    fails("404 with its usual reason phrase", "http error: 404 Not Found"),
    fails("404 with another reason phrase", "http error: 404 Nope",
          routes={FEED: Route(status=404, reason="Nope")}),
    fails("404 with the code alone", "http error: 404",
          routes={FEED: Route(status=404, reason=None)}),
    fails("the reason phrase keeps its own spaces", "http error: 404  Not  Found ",
          routes={FEED: Route(status_line=b"HTTP/1.1 404  Not  Found ")}),
    Case("further spaces after the version are dropped, where libcurl takes such a line",
         args=RELEASE_RUN, routes={FEED: Route(status_line=b"HTTP/1.1   404  Not  Found ")},
         stdout=None, status=1, check=status_text_or_refused("404  Not  Found ")),
    fails("500", "http error: 500 Internal Server Error",
          routes={FEED: Route(status=500, reason="Internal Server Error", body="oops")}),
    fails("a redirect without Location is the final response", "http error: 302 Found",
          routes={FEED: Route(status=302, reason="Found")}, check=requested(FEED)),
    fails("304 is not followed even with a Location", "http error: 304 Not Modified",
          routes={FEED: Route(status=304, reason="Not Modified",
                              headers=[("Location", "/elsewhere")])},
          check=requested(FEED)),

    # Redirects.
    undetected("ten redirects are followed", address="{http}/r/10", args=["-u", "{http}/r/10"],
               routes=chain(10, Route(body=NOT_A_FEED)),
               check=requested(*[f"/r/{n}" for n in range(10, -1, -1)],
                               referers=[None] + [f"{{http}}/r/{n}" for n in range(10, 0, -1)])),
    fails("the eleventh redirect fails", 'Get "{http}/r/1": stopped after 10 redirects',
          address="{http}/r/11", args=["-u", "{http}/r/11"],
          routes=chain(11, Route(body=NOT_A_FEED)),
          check=requested(*[f"/r/{n}" for n in range(11, 0, -1)])),
    undetected("301, 303, 307 and 308 are followed with GET",
               routes={FEED: redirect("/see-other", 303),
                       "/see-other": redirect("/permanent", 308),
                       "/permanent": redirect("/temporary", 307),
                       "/temporary": redirect("/moved", 301),
                       "/moved": Route(body=NOT_A_FEED)},
               check=requested(FEED, "/see-other", "/permanent", "/temporary", "/moved")),
    # A relative Location replaces the last segment (no directory rule); dot segments go.
    undetected("relative and absolute Locations resolve against the current address",
               routes={FEED: redirect("next.atom"),
                       "/o/r/next.atom": redirect("../up/./x.atom?q=1"),
                       "/o/up/x.atom": later("//127.0.0.1:{http_port}/network-path"),
                       "/network-path": later("{http}/absolute"),
                       "/absolute": Route(body=NOT_A_FEED)},
               check=requested(FEED, "/o/r/next.atom", "/o/up/x.atom?q=1", "/network-path",
                               "/absolute")),
    undetected("Referer names the address left, without user-info or fragment",
               address="http://user:***@127.0.0.1:{http_port}/start#top",
               args=["-u", "http://user:secret@127.0.0.1:{http_port}/start#top"],
               routes={"/start": redirect("/middle"), "/middle": redirect("/end"),
                       "/end": Route(body=NOT_A_FEED)},
               check=requested("/start", "/middle", "/end",
                               referers=[None, "{http}/start", "{http}/middle"])),
    undetected("no Referer from https to http", address="{https}/start",
               args=["-u", "{https}/start"],
               routes={"/start": later("{http}/end"), "/end": Route(body=NOT_A_FEED)},
               check=requested("/start", "/end", referers=[None, None])),
    undetected("Referer from https to https", address="{https}/start",
               args=["-u", "{https}/start"],
               routes={"/start": later("{https_ip}/end"), "/end": Route(body=NOT_A_FEED)},
               check=requested("/start", "/end", referers=[None, "{https}/start"])),
    fails("a Location that is no URI reference fails the fetch",
          'Get "{http}/o/r/releases.atom": invalid Location header: '
          'parse "/%zz": invalid URL escape "%zz"',
          routes={FEED: redirect("/%zz")}),
    fails("a redirect to an unsupported scheme fails before any connection",
          'Get "ftp://example.org/x": unsupported protocol scheme "ftp"',
          routes={FEED: redirect("ftp://example.org/x")}, check=requested(FEED)),

    # Bodies: gzip decoded member after member, other codings left alone.
    empty_report("a gzip body of two members is decoded",
                 routes={FEED: Route(headers=GZIP, body=gzip_members(JSON_FEED, 40))}),
    empty_report("Content-Encoding gzip in capitals",
                 routes={FEED: Route(headers=[("Content-Encoding", "GZIP")],
                                     body=gzip.compress(JSON_FEED.encode()))}),
    empty_report("a body in another coding is taken as it is",
                 routes={FEED: Route(headers=[("Content-Encoding", "deflate")],
                                     body=JSON_FEED)}),
    fails("a gzip body cut short fails the fetch",
          'Get "{http}/o/r/releases.atom": gzip: unexpected end of data',
          routes={FEED: Route(headers=GZIP, body=gzip.compress(JSON_FEED.encode())[:-6])}),
    fails("a gzip body that is no gzip fails the fetch",
          'Get "{http}/o/r/releases.atom": gzip: incorrect header check',
          routes={FEED: Route(headers=GZIP, body=JSON_FEED)}),

    # TLS: the chain and the host name are verified, against SSL_CERT_FILE or SSL_CERT_DIR.
    platform_failure("a certificate for another host name fails", "{https_wrong_host}" + FEED,
                     "certificate", address="{https_wrong_host}" + FEED,
                     args=["-u", "{https_wrong_host}/o/r", "-r"]),
    platform_failure("a CA that is not trusted fails", "{https}" + FEED, "certificate",
                     address="{https}" + FEED, args=["-u", "{https}/o/r", "-r"],
                     env={"SSL_CERT_FILE": None}),
    undetected("SSL_CERT_DIR adds trusted certificates", address="{https}" + FEED,
               args=["-u", "{https}/o/r", "-r"], routes={FEED: Route(body=NOT_A_FEED)},
               env={"SSL_CERT_FILE": None, "SSL_CERT_DIR": "{cwd}/certs"},
               setup=trusted_directory, check=requested(FEED)),

    # Exchange failures.
    platform_failure("connection refused", "http://127.0.0.1:1/x/releases.atom",
                     "connection refused", address="http://127.0.0.1:1/x/releases.atom",
                     args=["-u", "http://127.0.0.1:1/x", "-r"]),
    fails("an ftp address", 'Get "ftp://example.org/feed.xml": unsupported protocol scheme "ftp"',
          address="ftp://example.org/feed.xml", args=["-u", "ftp://example.org/feed.xml"]),
    fails("an address without a scheme", 'Get "example.org/feed.xml": unsupported protocol '
          'scheme ""', address="example.org/feed.xml", args=["-u", "example.org/feed.xml"]),
    fails("-u -r takes -r as the address", 'Get "-r": unsupported protocol scheme ""',
          address="-r", args=["-u", "-r"]),
    fails("an address that does not parse",
          'Get "{http}/o/%zz/r/releases.atom": parse "{http}/o/%zz/r/releases.atom": '
          'invalid URL escape "%zz"',
          address="{http}/o/%zz/r/releases.atom", args=["-u", "{http}/o/%zz/r", "-r"]),

    # Passwords never show.
    platform_failure("the password is hidden in both lines",
                     "http://user:***@127.0.0.1:1/x/releases.atom", "connection refused",
                     address="http://user:***@127.0.0.1:1/x/releases.atom",
                     args=["-u", "http://user:secret@127.0.0.1:1/x", "-r"]),
    fails("the password is hidden when the address does not parse",
          'Get "http://user:***@127.0.0.1:1/%zz/releases.atom": '
          'parse "http://user:***@127.0.0.1:1/%zz/releases.atom": invalid URL escape "%zz"',
          address="http://user:***@127.0.0.1:1/%zz/releases.atom",
          args=["-u", "http://user:secret@127.0.0.1:1/%zz", "-r"]),
    platform_failure("the password of a Location is hidden", "http://user:***@127.0.0.1:1/x",
                     "connection refused", requests=1,
                     routes={FEED: redirect("http://user:secret@127.0.0.1:1/x")}),

    # Recognising the kind of a body.
    undetected("an HTML page is no feed", address="{http}/o/r", args=["-u", "{http}/o/r"],
               routes={"/o/r": Route(headers=[("Content-Type", "text/html; charset=utf-8")],
                                     body="<!DOCTYPE html>\n<html><head><title>r</title></head>"
                                          "<body></body></html>\n")}),
    undetected("plain text is no feed", routes={FEED: Route(body=NOT_A_FEED)}),
    undetected("a JSON object missing its closing brace is no feed",
               routes={FEED: Route(body=JSON_FEED[:-1])}),
    empty_report("a byte-order mark and blank lines before <feed>",
                 routes={FEED: Route(body="\ufeff\n\n \r\n" + ATOM_FEED)}),
    empty_report("white space before a JSON Feed",
                 routes={FEED: Route(body="\r\n\t " + JSON_FEED + "\n")}),
]

FetchCases = case_tests("FetchCases", CASES)

if __name__ == "__main__":
    main()
