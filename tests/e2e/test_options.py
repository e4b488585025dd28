"""The options added after the first six: -text, -json, -proxy, -timeout, -retry, -branch and
-version. Each leaves the usage screen alone and, where it can fail, ends the run like a failed
fetch (exit status 1)."""

import base64
import json
import os
import pty
import re
import shutil
import subprocess
import tempfile
import threading
import time
import unittest
from pathlib import Path

from harness import (ANY, Case, RawListener, RecordingProxy, Route, TestServer, case_tests,
                     command, environment, fill, main, unused_port)

HERE = Path(__file__).resolve().parent
EXAMPLES = HERE.parent.parent / "examples"
SAMPLE = "{http}/octo-org/lantern"  # the sample repository, served from examples/
ATOM = "application/atom+xml; charset=utf-8"
HEADING = "=== 发布版本信息 ===\n"
COMMIT_HEADING = "=== 提交记录信息 ===\n"


def project_version() -> str:
    text = (HERE.parent.parent / "CMakeLists.txt").read_text()
    return re.search(r"project\(ghfeed VERSION ([0-9.]+)", text).group(1)


# The sample releases as text: what the notes become with -text, block by block.
SAMPLE_TEXT_BLOCKS = [
    "发布版本：Lantern 2.4.0: watch mode\n发布时间：2025-03-18 17:42:17\n"
    "发布说明：What's Changed\n\n"
    "- Add --watch, which reloads the theme whenever a palette file changes, by @mei-lin in #412\n"
    "- Read palettes with a byte-order mark by @tomasz-k in #415\n"
    "- Fix a crash when a palette file is empty by @mei-lin in #418\n\n"
    "New Contributors\n\n"
    "- @tomasz-k made their first contribution in #415\n\n"
    "Full Changelog: v2.3.1...v2.4.0\n"
    "版本链接：https://github.com/octo-org/lantern/releases/tag/v2.4.0\n\n",
    "发布版本：v2.3.1\n发布时间：2025-02-28 05:05:44\n"
    "发布说明：修复\n\n"
    "- 修复在 32 位 ARM 设备上读取大于 2 GiB 的缓存文件时出错的问题（#407）\n"
    "- 配色方案名称中含有 & 时不再被截断（#409）\n\n"
    "Full Changelog: v2.3.0...v2.3.1\n"
    "版本链接：https://github.com/octo-org/lantern/releases/tag/v2.3.1\n\n",
    "发布版本：v2.3.0\n发布时间：2025-02-10 22:30:00\n"
    "发布说明：Highlights\n\n"
    "Themes can now inherit from each other: write extends = \"solarized\" at the top of a "
    "theme file.\n\n"
    "What's Changed\n\n"
    "- Theme inheritance by @octo-dev in #398\n"
    "- Drop support for the deprecated colors.ini format by @octo-dev in #401\n\n"
    "Note\nRun lantern migrate once to convert old colors.ini files.\n\n"
    "Full Changelog: v2.2.0...v2.3.0\n"
    "版本链接：https://github.com/octo-org/lantern/releases/tag/v2.3.0\n\n",
    # Plain text is left as it is.
    "发布版本：v2.2.0\n发布时间：2025-01-01 02:15:09\n发布说明：No content.\n"
    "版本链接：https://github.com/octo-org/lantern/releases/tag/v2.2.0\n\n",
]

COMMITS = """<?xml version="1.0" encoding="UTF-8"?>
<feed xmlns="http://www.w3.org/2005/Atom">
  <entry>
    <link rel="alternate" href="https://github.com/o/r/commit/aaa"/>
    <title>On a branch</title>
    <updated>2024-01-15T10:00:59Z</updated>
  </entry>
</feed>
"""
COMMIT_BLOCK = ("提交说明：On a branch\n提交时间：2024-01-15 18:00:59\n"
                "详细链接：https://github.com/o/r/commit/aaa\n\n")

# A release whose strings need escaping in JSON, and hostile characters for a terminal.
ESCAPES = """<?xml version="1.0" encoding="UTF-8"?>
<feed xmlns="http://www.w3.org/2005/Atom">
  <entry>
    <link rel="alternate" href="https://x.test/r?a=1&amp;b=&quot;2&quot;"/>
    <title>say "hi" \\ 中文 \u202e\u0085.</title>
    <updated>2024-01-15T10:00:59Z</updated>
    <content type="html">&lt;p&gt;line one&lt;/p&gt;
&lt;p&gt;tab\there&lt;/p&gt;</content>
  </entry>
</feed>
"""


ESCAPES_BLOCK = ('发布版本：say "hi" \\ 中文 \u202e\u0085.\n发布时间：2024-01-15 18:00:59\n'
                 "发布说明：<p>line one</p>\n<p>tab\there</p>\n"
                 '版本链接：https://x.test/r?a=1&b="2"\n\n')


def sample_text_case():
    return Case("-text: the sample release notes as plain text, on standard output and in the file",
                ["-u", SAMPLE, "-r", "-n", "4", "-text"],
                stdout=HEADING + "".join(SAMPLE_TEXT_BLOCKS),
                files={"releases.atom": "".join(SAMPLE_TEXT_BLOCKS)})


def json_lines(expected):
    """Standard output holds one JSON object per line, keys in their order, equal to `expected`
    (a list of lists of (key, value) pairs)."""

    def check(test, result):
        lines = result.stdout.decode().splitlines()
        test.assertEqual(len(expected), len(lines), result.stdout)
        for line, pairs in zip(lines, expected):
            test.assertEqual(pairs, json.loads(line, object_pairs_hook=list))
    return check


def sample_json_case():
    release = [("run", "release"), ("title", "Lantern 2.4.0: watch mode"),
               ("time", "2025-03-18T17:42:17+08:00")]
    commit = [("run", "commit"), ("title", "Release 2.4.0"),
              ("time", "2025-03-18T17:30:02+08:00"),
              ("link", "https://github.com/octo-org/lantern/commit/"
                       "9f3c2a1e7b5d4c8a0e6f1b2d3c4a5e6f7a8b9c0d")]

    def check(test, result):
        lines = result.stdout.decode().splitlines()
        test.assertEqual(2, len(lines), result.stdout)
        first = json.loads(lines[0], object_pairs_hook=list)
        test.assertEqual(["run", "title", "time", "content", "link", "feed"], [k for k, _ in first])
        test.assertEqual(release, first[:3])
        test.assertTrue(first[3][1].startswith("<h2>What's Changed</h2>"), first[3][1])
        test.assertEqual(("link", "https://github.com/octo-org/lantern/releases/tag/v2.4.0"),
                         tuple(first[4]))
        feed = first[5][1]
        test.assertEqual("feed", first[5][0])
        test.assertRegex(feed, r"^http://127\.0\.0\.1:\d+/octo-org/lantern/releases\.atom$")
        test.assertEqual(commit + [("feed", feed.replace("releases.atom", "commits.atom"))],
                         json.loads(lines[1], object_pairs_hook=list))
        # The report files keep their text blocks.
        report = (result.cwd / "releases.atom").read_text()
        test.assertTrue(report.startswith("发布版本：Lantern 2.4.0: watch mode\n"), report)
        test.assertTrue((result.cwd / "commits.atom").read_text().startswith("提交说明：Release 2.4.0\n"))

    return Case("-json: one object per record, no headings; the report files keep their blocks",
                ["-u", SAMPLE, "-all", "-json"], stdout=None,
                files={"releases.atom": ANY, "commits.atom": ANY}, check=check)


class SampleCases(case_tests("SampleCases", [sample_text_case(), sample_json_case()],
                             directory=EXAMPLES)):
    pass


CASES = [
    Case("-version prints the project version and nothing else", ["-version", "-u", "x", "-all"],
         stdout=f"ghfeed {project_version()}\n"),
    Case("-branch: the commit run reads the branch's feed, its name as path segments",
         ["-u", "{http}/o/r", "-c", "-branch", "release/2.x y"],
         routes={"/o/r/commits/release/2.x%20y.atom": Route(headers=[("Content-Type", ATOM)],
                                                             body=COMMITS)},
         stdout=COMMIT_HEADING + COMMIT_BLOCK, files={"commits.atom": COMMIT_BLOCK}),
    Case("-branch leaves the release run alone",
         ["-u", "{http}/o/r", "-all", "--branch=dev", "-n", "0"],
         routes={"/o/r/releases.atom": Route(headers=[("Content-Type", ATOM)], body=COMMITS),
                 "/o/r/commits/dev.atom": Route(headers=[("Content-Type", ATOM)], body=COMMITS)},
         stdout=HEADING + COMMIT_HEADING, files={"releases.atom": "", "commits.atom": ""},
         check=lambda test, result: test.assertEqual(
             ["/o/r/releases.atom", "/o/r/commits/dev.atom"],
             [r.target for r in result.requests])),
    # The feed key comes last.
    Case("-json escapes as JSON requires and keeps UTF-8; a pipe gets the characters raw",
         ["-u", "{http}/f.atom", "-json"],
         routes={"/f.atom": Route(headers=[("Content-Type", ATOM)], body=ESCAPES)},
         stdout='{"run":"release","title":"say \\"hi\\" \\\\ 中文 \u202e\u0085.",'
                '"time":"2024-01-15T18:00:59+08:00",'
                '"content":"<p>line one</p>\\n<p>tab\\there</p>",'
                '"link":"https://x.test/r?a=1&b=\\"2\\"","feed":"{http}/f.atom"}\n',
         files={"releases.atom": ESCAPES_BLOCK}),
    # U+2028 and U+2029 end lines for JavaScript and splitlines(): escaped even in a pipe, so
    # such a consumer still reads one record a line.
    Case("-json writes the line and paragraph separators escaped",
         ["-u", "{http}/f.atom", "-json"],
         routes={"/f.atom": Route(headers=[("Content-Type", ATOM)],
                                  body=ESCAPES.replace("line one", "line\u2028one\u2029")
                                  .replace("\u0085", ""))},
         stdout=None, files={"releases.atom": ANY},
         check=lambda test, result: (
             test.assertIn('"content":"<p>line\\u2028one\\u2029</p>', result.stdout.decode()),
             test.assertEqual(1, len(result.stdout.decode().splitlines())))),
    Case("-json with -text: the content is the notes as text",
         ["-u", "{http}/f.atom", "-json", "-text"],
         routes={"/f.atom": Route(headers=[("Content-Type", ATOM)], body=ESCAPES)},
         stdout=None, files={"releases.atom": ESCAPES_BLOCK.replace(
             "<p>line one</p>\n<p>tab\there</p>", "line one\n\ntab here")},
         check=lambda test, result: test.assertEqual(
             "line one\n\ntab here", json.loads(result.stdout)["content"])),
    Case("-json: a fetch failure goes to standard error, standard output stays empty",
         ["-u", "{http}/o/r", "-all", "-json"],
         stdout="", stderr="http error: 404 Not Found\n"
                           "解析发布版本时出错: {http}/o/r/releases.atom http error: 404 Not Found\n",
         status=1),
    Case("-json: a report-file failure goes to standard error",
         ["-u", "{http}/f.atom", "-json", "-o", "missing"],
         routes={"/f.atom": Route(headers=[("Content-Type", ATOM)], body=ESCAPES)},
         stdout="", stderr="创建或清空发布版本文件时出错: open missing/releases.atom: "
                           "no such file or directory\n",
         status=1),
]


class OptionCases(case_tests("OptionCases", CASES)):
    pass


# --------------------------------------------------------------------------------------------
# Retries: a server that fails twice with 503 and then answers.

FEED = "/o/r/releases.atom"
ADDRESS = "{http}" + FEED
SHORT_WAITS = {"GHFEED_TEST_WAIT_DIVISOR": "10"}  # 1 s, 2 s ... become 0.1 s, 0.2 s ...
RELEASE_BLOCK = ("发布版本：On a branch\n发布时间：2024-01-15 18:00:59\n发布说明：\n"
                 "版本链接：https://github.com/o/r/commit/aaa\n\n")
GOOD = Route(headers=[("Content-Type", ATOM)], body=COMMITS)


def failing_then(failures: int, failure: Route, then: Route = GOOD):
    """A route that answers `failure` to its first `failures` requests, then `then`."""
    seen = []
    lock = threading.Lock()

    def route(request):
        with lock:
            seen.append(request)
            return failure if len(seen) <= failures else then
    return route


UNAVAILABLE = Route(status=503, reason="Service Unavailable", body="busy")


def tries(count: int, least_gaps=()):
    """The server got `count` requests, the gaps between them at least `least_gaps` seconds
    (lower bounds only: a slow machine only makes them longer)."""

    def check(test, result):
        test.assertEqual(count, len(result.requests), "tries")
        times = [r.time for r in result.requests]
        for index, least in enumerate(least_gaps):
            test.assertGreaterEqual(times[index + 1] - times[index], least, f"wait {index + 1}")
    return check


def failure(text: str, address: str = ADDRESS) -> str:
    return f"{text}\n解析发布版本时出错: {address} {text}\n"


RETRY_CASES = [
    Case("-retry 2: twice 503, then the feed; waits of 1 s and 2 s (shortened in tests)",
         ["-u", "{http}/o/r", "-r", "-retry", "2"], env=SHORT_WAITS,
         routes={FEED: failing_then(2, UNAVAILABLE)},
         stdout=HEADING + RELEASE_BLOCK, files={"releases.atom": RELEASE_BLOCK},
         check=tries(3, least_gaps=(0.1, 0.2))),
    Case("without -retry a 503 fails at once", ["-u", "{http}/o/r", "-r"],
         routes={FEED: failing_then(2, UNAVAILABLE)},
         stdout=failure("http error: 503 Service Unavailable"), status=1, check=tries(1)),
    Case("-retry 1 is not enough for two failures: only the last failure is printed",
         ["-u", "{http}/o/r", "-r", "-retry=1"], env=SHORT_WAITS,
         routes={FEED: failing_then(1, Route(status=429, reason="Too Many Requests"),
                                    UNAVAILABLE)},
         stdout=failure("http error: 503 Service Unavailable"), status=1, check=tries(2)),
    Case("every passing status is tried again",
         ["-u", "{http}/o/r", "-r", "-retry", "4"], env=SHORT_WAITS,
         routes={FEED: (lambda statuses: (lambda request: statuses.pop(0)))(
             [Route(status=code, reason="R") for code in (429, 500, 502, 504)] + [GOOD])},
         stdout=HEADING + RELEASE_BLOCK, files={"releases.atom": RELEASE_BLOCK},
         check=tries(5)),
    Case("404 is not tried again", ["-u", "{http}/o/r", "-r", "-retry", "3"], env=SHORT_WAITS,
         stdout=failure("http error: 404 Not Found"), status=1, check=tries(1)),
    Case("Retry-After in seconds sets the wait",
         ["-u", "{http}/o/r", "-r", "-retry", "1"], env=SHORT_WAITS,
         routes={FEED: failing_then(1, Route(status=503, reason="Service Unavailable",
                                             headers=[("Retry-After", "5")]))},
         stdout=HEADING + RELEASE_BLOCK, files={"releases.atom": RELEASE_BLOCK},
         check=tries(2, least_gaps=(0.5,))),
    Case("Retry-After beyond a minute waits a minute (shortened in tests)",
         ["-u", "{http}/o/r", "-r", "-retry", "1"], env={"GHFEED_TEST_WAIT_DIVISOR": "1000"},
         routes={FEED: failing_then(1, Route(status=503, reason="Service Unavailable",
                                             headers=[("Retry-After", "86400")]))},
         stdout=HEADING + RELEASE_BLOCK, files={"releases.atom": RELEASE_BLOCK},
         check=tries(2, least_gaps=(0.06,))),
    Case("Retry-After as an HTTP date in the past retries at once",
         ["-u", "{http}/o/r", "-r", "-retry", "1"], env=SHORT_WAITS,
         routes={FEED: failing_then(1, Route(status=503, reason="Service Unavailable",
                                             headers=[("Retry-After",
                                                       "Sun, 06 Nov 1994 08:49:37 GMT")]))},
         stdout=HEADING + RELEASE_BLOCK, files={"releases.atom": RELEASE_BLOCK},
         check=tries(2)),
    Case("the test setting only shortens waits: a divisor below 1 changes nothing",
         ["-u", "{http}/o/r", "-r", "-retry", "1"], env={"GHFEED_TEST_WAIT_DIVISOR": "0"},
         routes={FEED: failing_then(1, UNAVAILABLE)},
         stdout=HEADING + RELEASE_BLOCK, files={"releases.atom": RELEASE_BLOCK},
         check=tries(2, least_gaps=(1.0,))),
]


class RetryCases(case_tests("RetryCases", RETRY_CASES)):
    pass


# --------------------------------------------------------------------------------------------
# Peers other than the feed server: a port that refuses, one that resets, one that never
# answers, and a recording proxy.

RESETTING = RawListener("reset")
SILENT = RawListener("silent")
REFUSING_PORT = unused_port()
PROXY = RecordingProxy()
TLS_PROXY = RecordingProxy(tls=True)
SOCKS_PROXY = RecordingProxy(socks=True)


def exchange_failure(address: str, cause_part: str = "", count_peer=None, count=None,
                     least_seconds: float = 0.0, most_seconds: float = 120.0):
    """`Get "ADDRESS": CAUSE` then the fetch-error line, the cause holding `cause_part`."""

    def check(test, result):
        lines = result.stdout.decode().split("\n")
        test.assertEqual(3, len(lines), result.stdout)
        prefix = f'Get "{address}": '
        test.assertTrue(lines[0].startswith(prefix), lines[0])
        test.assertIn(cause_part, lines[0][len(prefix):])
        test.assertEqual(f"解析发布版本时出错: {address} {lines[0]}", lines[1])
        if count_peer is not None:
            test.assertEqual(count, count_peer.count(), "connections")
        elapsed = result.elapsed
        test.assertGreaterEqual(elapsed, least_seconds, "elapsed")
        test.assertLess(elapsed, most_seconds, "elapsed")
    return check


def timed(case: Case) -> Case:
    """Records the run's wall time in result.elapsed and resets the raw peers' counts."""
    inner = case.check
    old_setup = case.setup

    def setup(cwd):
        RESETTING.reset_count()
        SILENT.reset_count()
        PROXY.reset()
        TLS_PROXY.reset()
        SOCKS_PROXY.reset()
        timed.started = time.monotonic()
        if old_setup:
            old_setup(cwd)

    def check(test, result):
        result.elapsed = time.monotonic() - timed.started
        if inner:
            inner(test, result)
    case.setup = setup
    case.check = check
    return case


def proxied(expected, proxy=PROXY):
    """`proxy` got exactly `expected`: (method, target) pairs, placeholders filled in; the
    other proxy got nothing."""

    def check(test, result):
        names = test.server.placeholders()
        test.assertEqual([(method, fill(target, names)) for method, target in expected],
                         [(r.method, r.target) for r in proxy.taken()], "proxied")
        for other in (PROXY, TLS_PROXY, SOCKS_PROXY):
            if other is not proxy:
                test.assertEqual([], other.taken())
    return check


def both(*checks):
    def check(test, result):
        for each in checks:
            each(test, result)
    return check


def proxy_authorization(expected: str):
    def check(test, result):
        test.assertEqual([expected], [dict((k.lower(), v) for k, v in r.headers).get(
            "proxy-authorization") for r in PROXY.taken()])
    return check


def fetch_failed(address: str):
    """Two lines: `Get "ADDRESS": CAUSE` and the fetch-error line naming ADDRESS."""

    def check(test, result):
        filled = fill(address, test.server.placeholders())
        lines = result.stdout.decode().splitlines()
        test.assertEqual(2, len(lines), result.stdout)
        test.assertTrue(lines[0].startswith(f'Get "{filled}": '), lines[0])
        test.assertEqual(f"解析发布版本时出错: {filled} {lines[0]}", lines[1])
    return check


def never_shows(secret: str):
    def check(test, result):
        test.assertNotIn(secret.encode(), result.stdout + result.stderr)
    return check


reset_address = f"http://127.0.0.1:{RESETTING.port}/o/r/releases.atom"
silent_address = f"http://127.0.0.1:{SILENT.port}/o/r/releases.atom"
refused_address = f"http://127.0.0.1:{REFUSING_PORT}/o/r/releases.atom"
proxy_url = f"http://127.0.0.1:{PROXY.port}"
tls_proxy_url = f"https://localhost:{TLS_PROXY.port}"
ENV_PROXIES = {name: proxy_url for name in ("http_proxy", "HTTP_PROXY", "https_proxy",
                                             "HTTPS_PROXY", "all_proxy", "ALL_PROXY")}
ENV_PROXIES["no_proxy"] = ""

PEER_CASES = [timed(case) for case in [
    Case("-retry: a connection reset is tried again, and only the last failure is printed",
         ["-u", reset_address, "-retry", "2"], env=SHORT_WAITS, stdout=None, status=1,
         check=exchange_failure(reset_address, count_peer=RESETTING, count=3)),
    Case("-retry: a refused connection is tried again",
         ["-u", refused_address, "-retry", "2"], env=SHORT_WAITS, stdout=None, status=1,
         check=exchange_failure(refused_address, "connection refused", least_seconds=0.3)),
    Case("-timeout 1 against a server that never answers ends the run",
         ["-u", silent_address, "-timeout", "1"], stdout=None, status=1,
         check=exchange_failure(silent_address, "timeout: fetch not done within 1 s",
                                count_peer=SILENT, count=1, least_seconds=1.0,
                                most_seconds=60.0)),
    Case("-timeout bounds each try; with -retry the waits come on top",
         ["-u", silent_address, "-timeout", "0.5", "-retry", "1"], env=SHORT_WAITS,
         stdout=None, status=1,
         check=exchange_failure(silent_address, "timeout: fetch not done within 0.5 s",
                                count_peer=SILENT, count=2, least_seconds=1.1,
                                most_seconds=60.0)),
    Case("-proxy: an http feed is asked for with its absolute address",
         ["-u", "{http}/o/r", "-r", "-proxy", proxy_url],
         routes={FEED: GOOD}, stdout=HEADING + RELEASE_BLOCK,
         files={"releases.atom": RELEASE_BLOCK},
         check=proxied([("GET", "{http}/o/r/releases.atom")])),
    Case("-proxy: an https feed goes through a CONNECT tunnel, verified end to end",
         ["-u", "{https}/o/r", "-r", "-proxy", proxy_url],
         routes={FEED: GOOD}, stdout=HEADING + RELEASE_BLOCK,
         files={"releases.atom": RELEASE_BLOCK},
         check=proxied([("CONNECT", "localhost:{https_port}")])),
    Case("-proxy: user and password go to the proxy and are never printed",
         ["-u", "{http}/o/r", "-r", "-proxy", f"http://alice:pa55%21@127.0.0.1:{PROXY.port}"],
         stdout=failure("http error: 404 Not Found"), status=1,
         check=both(proxied([("GET", "{http}/o/r/releases.atom")]),
                    proxy_authorization("Basic " + base64.b64encode(b"alice:pa55!").decode()),
                    never_shows("pa55"))),
    Case("-proxy: a proxy that refuses fails the run without showing its password",
         ["-u", "{http}/o/r", "-r", "-proxy", f"http://alice:pa55@127.0.0.1:{REFUSING_PORT}"],
         stdout=None, status=1,
         check=both(never_shows("pa55"), fetch_failed("{http}/o/r/releases.atom"))),
    Case("-proxy with a scheme it does not take fails the run",
         ["-u", "{http}/o/r", "-r", "-proxy", "ftp://u:secret@127.0.0.1:21"],
         stdout=failure('Get "{http}/o/r/releases.atom": '
                        'proxy: unsupported protocol scheme "ftp"'), status=1,
         check=both(tries(0), never_shows("secret"))),
    Case("the environment's proxy variables stay ignored",
         ["-u", "{http}/o/r", "-r"], env=ENV_PROXIES, routes={FEED: GOOD},
         stdout=HEADING + RELEASE_BLOCK, files={"releases.atom": RELEASE_BLOCK},
         check=both(proxied([]), tries(1))),
    Case("-proxy socks5://: the host is resolved here and the proxy gets its address",
         ["-u", "{https_ip}/o/r", "-r", "-proxy", f"socks5://127.0.0.1:{SOCKS_PROXY.port}"],
         routes={FEED: GOOD}, stdout=HEADING + RELEASE_BLOCK,
         files={"releases.atom": RELEASE_BLOCK},
         check=proxied([("CONNECT", "127.0.0.1:{https_port}")], proxy=SOCKS_PROXY)),
    Case("-proxy socks5h://: the proxy gets the host name, and the user and password",
         ["-u", "{https}/o/r", "-r", "-proxy",
          f"socks5h://bot:s3cret@127.0.0.1:{SOCKS_PROXY.port}"],
         routes={FEED: GOOD}, stdout=HEADING + RELEASE_BLOCK,
         files={"releases.atom": RELEASE_BLOCK},
         check=both(proxied([("CONNECT", "localhost:{https_port}")], proxy=SOCKS_PROXY),
                    lambda test, result: test.assertEqual(
                        [[("Credentials", "bot:s3cret")]],
                        [r.headers for r in SOCKS_PROXY.taken()]),
                    never_shows("s3cret"))),
    Case("-proxy https://: the proxy's certificate is verified with the same roots",
         ["-u", "{https}/o/r", "-r", "-proxy", tls_proxy_url],
         routes={FEED: GOOD}, stdout=HEADING + RELEASE_BLOCK,
         files={"releases.atom": RELEASE_BLOCK},
         check=proxied([("CONNECT", "localhost:{https_port}")], proxy=TLS_PROXY)),
    Case("-proxy https://: a proxy the roots do not vouch for fails the run",
         ["-u", "{http}/o/r", "-r", "-proxy", tls_proxy_url], env={"SSL_CERT_FILE": "/dev/null"},
         routes={FEED: GOOD}, stdout=None, status=1,
         check=both(proxied([], proxy=TLS_PROXY), tries(0))),
]]


class PeerCases(case_tests("PeerCases", PEER_CASES)):
    pass


class JsonOnATerminal(unittest.TestCase):
    """Standard output on a pseudo-terminal: DEL, C1 and bidi controls become \\uXXXX."""

    def test_controls_are_escaped(self):
        server = TestServer({"/f.atom": Route(headers=[("Content-Type", ATOM)],
                                              body=ESCAPES.replace("中文", "中文\x7f"))})
        controller, terminal = pty.openpty()
        cwd = tempfile.mkdtemp(prefix="ghfeed-pty-")
        try:
            process = subprocess.Popen(
                command(["-u", server.placeholders()["{http}"] + "/f.atom", "-json"]), cwd=cwd,
                stdin=subprocess.DEVNULL, stdout=terminal, stderr=subprocess.PIPE,
                env=environment("UTC", {}, {}))
            os.close(terminal)
            output = b""
            while True:
                try:
                    chunk = os.read(controller, 65536)
                except OSError:  # the terminal's other end closed
                    break
                if not chunk:
                    break
                output += chunk
            self.assertEqual(0, process.wait(timeout=120))
            self.assertEqual(b"", process.stderr.read())
            process.stderr.close()
            line = output.decode().replace("\r\n", "\n")
            self.assertIn('"title":"say \\"hi\\" \\\\ 中文\\u007f \\u202e\\u0085."', line)
            self.assertEqual("say \"hi\" \\ 中文\x7f \u202e\u0085.", json.loads(line)["title"])
        finally:
            os.close(controller)
            shutil.rmtree(cwd, ignore_errors=True)
            server.close()


if __name__ == "__main__":
    main()
