"""The network path that users take, as a matrix: rows are the ways out (direct, squid with and
without basic authentication, tinyproxy with it, microsocks with a user and password and dante
without, each as socks5:// and socks5h://, and an https:// proxy), columns what the server does,
each over HTTP and HTTPS. The server is GitHub-shaped: a real releases.atom with GitHub's header
fields, gzip when the client asks.

Every cell must give the direct cell's exit status, report files and number of tries (the
server counts them); a success cell the same standard output too; a failure cell the two lines
of a fetch failure whose cause is the one its row expects (Row.cause). Every try of a proxied
cell must have gone through the proxy: the proxy's own log names it (squid, dante, the harness's
recording proxy), and the server saw it come from the real proxy's outgoing address
(real_proxies.py), never from ghfeed's own.

Then the faulty proxies that no real one imitates, and real ones that refuse: each must end as a
fetch failure that names the proxy, with no request reaching the server directly.

The test prints both tables, every cell with what it saw, and fails if any cell fails. A row
whose proxy this Debian release has no package for (dante on Debian 13) is a line of the table
that says so, and runs nothing; a proxy that the release has and that is not installed fails the
test."""

from __future__ import annotations

import concurrent.futures
import dataclasses
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path
from typing import Callable, Optional, Union

from harness import (RecordingProxy, Request, Route, TestServer, command, environment,
                     snapshot, unused_port)
from real_proxies import Dante, Microsocks, NotInThisSuite, Squid, Tinyproxy

DATA = Path(__file__).resolve().parent.parent / "data"
# GitHub's releases.atom of tarlepp/topo-incidents, as github.com served it.
ATOM = (DATA / "github_releases_no_content_entries.atom").read_bytes()
FEED = "/o/r/releases.atom"
MOVED = "/o/r/releases-moved.atom"
WAIT_DIVISOR = 10  # retry waits of 1 s, 2 s ... become 0.1 s, 0.2 s ...
RETRY_AFTER = 2
STALL_TIMEOUT = 2
CELLS_AT_ONCE = 8  # cells run in parallel; each has a server of its own

GITHUB_HEADERS = [
    ("Server", "GitHub.com"),
    ("Content-Type", "application/atom+xml; charset=utf-8"),
    ("Vary", "X-PJAX, X-PJAX-Container, Turbo-Visit, Turbo-Frame, Accept-Encoding, Accept, "
             "X-Requested-With"),
    ("ETag", 'W/"3a5d3c0e7c1e0b5a9d1f2e6b8c4a7f90"'),
    ("Cache-Control", "max-age=0, private, must-revalidate"),
    ("Strict-Transport-Security", "max-age=31536000; includeSubdomains; preload"),
    ("X-Frame-Options", "deny"),
    ("X-Content-Type-Options", "nosniff"),
    ("X-GitHub-Request-Id", "C0DE:1F2E:3D4C5B:6A7980:65A1B2C3"),
]


def github_feed(request: Request, **fields) -> Route:
    """The feed as GitHub serves it: gzip when the client asks for it, identity otherwise."""
    asks_gzip = "gzip" in (request.header("Accept-Encoding") or "")
    return Route(headers=list(GITHUB_HEADERS), body=ATOM, gzip=asks_gzip, **fields)


# --------------------------------------------------------------------------------------------
# Columns: what the server does.

@dataclasses.dataclass(eq=False)
class Column:
    name: str
    args: list  # after -u ADDRESS -r
    routes: Callable[[], dict]  # a fresh route table per cell (some routes count)
    status: int
    tries: int
    least_gap: float = 0.0  # the least time between the first two tries, in seconds


def first_then(first: Route, then: Callable[[Request], Route]):
    answered = []

    def route(request):
        answered.append(request)
        return first if len(answered) == 1 else then(request)
    return route


def moved(request: Request) -> Route:
    location = f"{request.scheme}://{request.header('Host')}{MOVED}"
    return Route(status=301, reason="Moved Permanently",
                 headers=[("Location", location), ("Content-Type", "text/html; charset=utf-8")],
                 body=f'<html><body>You are being <a href="{location}">redirected</a>.'
                      '</body></html>')


NOT_FOUND = Route(status=404, reason="Not Found",
                  headers=[("Content-Type", "text/plain; charset=utf-8")], body="Not Found")
TOO_MANY = Route(status=429, reason="Too Many Requests",
                 headers=[("Retry-After", str(RETRY_AFTER)),
                          ("Content-Type", "text/plain; charset=utf-8")], body="slow down")
UNAVAILABLE = Route(status=503, reason="Service Unavailable",
                    headers=[("Content-Type", "text/html")], body="<h1>busy</h1>")

COLUMNS = [
    Column("200", [], lambda: {FEED: Route(headers=list(GITHUB_HEADERS), body=ATOM)},
           status=0, tries=1),
    Column("200 gzip", [], lambda: {FEED: github_feed}, status=0, tries=1),
    Column("301>200", [], lambda: {FEED: moved, MOVED: github_feed}, status=0, tries=2),
    Column("404", [], lambda: {FEED: NOT_FOUND}, status=1, tries=1),
    Column("429 R-A", ["-retry", "1"], lambda: {FEED: TOO_MANY}, status=1, tries=2,
           least_gap=RETRY_AFTER / WAIT_DIVISOR),
    Column("503>200", ["-retry", "1"], lambda: {FEED: first_then(UNAVAILABLE, github_feed)},
           status=0, tries=2),
    Column("reset body", [],
           lambda: {FEED: Route(headers=list(GITHUB_HEADERS), body=ATOM, fault="reset_mid_body")},
           status=1, tries=1),
    # A body cut short is a passing failure, however the way out words it.
    Column("reset body>200", ["-retry", "1"],
           lambda: {FEED: first_then(Route(headers=list(GITHUB_HEADERS), body=ATOM,
                                           fault="reset_mid_body"), github_feed)},
           status=0, tries=2),
    Column("reset head", ["-retry", "1"],
           lambda: {FEED: first_then(Route(fault="reset"), github_feed)}, status=0, tries=2),
    Column("stall", ["-timeout", str(STALL_TIMEOUT)], lambda: {FEED: Route(fault="stall")},
           status=1, tries=1),
]


# --------------------------------------------------------------------------------------------
# Rows: the ways out.

TIMEOUT = re.escape(f"timeout: fetch not done within {STALL_TIMEOUT} s")
# The server resets in mid-body. Directly that is the reset itself. A proxy that reads the
# answer and sends its own (squid, for http://) ends its answer early: the body is cut short,
# in libcurl 7's words or in libcurl 8's. A tunnel (CONNECT, SOCKS) may pass the reset on or
# close the tunnel, which reads as either; and when TLS runs inside it (an https:// feed) or
# to the proxy (an https:// proxy), a close without TLS's own closing record is, to libcurl 8
# with OpenSSL 3, a TLS stream that ends unexpectedly.
RESET = r"recv failure: connection reset by peer"
CUT_SHORT = (r"(transfer closed with \d+ bytes remaining to read"
             r"|end of response with \d+ bytes missing)")
TLS_CUT = (r"openssl SSL_read: OpenSSL/[0-9.]+: error:0A000126:SSL routines::unexpected eof "
           r"while reading, errno 0")
TUNNEL_END = f"({RESET}|{CUT_SHORT})"
TLS_TUNNEL_END = f"({RESET}|{CUT_SHORT}|{TLS_CUT})"
SERVER_CAUSES = {"404": re.escape("http error: 404 Not Found"),
                 "429 R-A": re.escape("http error: 429 Too Many Requests"),
                 "stall": TIMEOUT}


@dataclasses.dataclass(eq=False)
class Row:
    name: str
    start: Callable[[], object]  # the proxy; None for direct
    url: Callable[[object], str]  # the -proxy value
    reset_http: str  # the cause of the "reset body" cell of an http:// feed
    reset_https: str  # and of an https:// feed
    socks: bool = False  # the proxy tunnels http:// feeds too
    # The https:// feed is named by its address, not as localhost: libcurl 8 resolves
    # "localhost" itself, to ::1 first, and a SOCKS proxy that is sent the address (socks5://)
    # gets only that one, where the servers listen on 127.0.0.1 alone; directly, libcurl tries
    # the next address.
    https_by_address: bool = False
    from_environment: bool = False  # the proxy is given as GHFEED_PROXY, not -proxy
    proxy: object = None
    absent: str = ""  # why the row does not run: its proxy's package is not in this suite

    def cause(self, column: str, scheme: str) -> str:
        if column == "reset body":
            return self.reset_http if scheme == "http" else self.reset_https
        return SERVER_CAUSES[column]

    def record_target(self, scheme: str, address: str) -> str:
        """What the proxy's record names for a fetch of `address`."""
        host_port = address.split("//", 1)[1].split("/", 1)[0]
        if self.socks:
            return host_port
        return f"CONNECT {host_port}" if scheme == "https" else f"GET {address}"


class RecordedTlsProxy(RecordingProxy):
    """The harness's proxy over TLS: no real proxy package speaks TLS to its clients here."""

    def __init__(self):
        super().__init__(tls=True)

    def went_through(self, target: str, requests: list) -> bool:
        return target in [f"{r.method} {r.target}" for r in self.taken()]


ROWS = [
    Row("direct", lambda: None, lambda p: "", RESET, RESET),
    Row("squid", Squid, lambda p: p.url(), CUT_SHORT, TLS_TUNNEL_END),
    Row("squid basic auth", lambda: Squid("alice", "s3cret"), lambda p: p.url(),
        CUT_SHORT, TLS_TUNNEL_END),
    # As cron runs it, the password out of the command line.
    Row("squid auth, GHFEED_PROXY", lambda: Squid("alice", "s3cret"), lambda p: p.url(),
        CUT_SHORT, TLS_TUNNEL_END, from_environment=True),
    Row("tinyproxy basic auth", lambda: Tinyproxy("carol", "t1nypw"), lambda p: p.url(),
        CUT_SHORT, TLS_TUNNEL_END),
    Row("microsocks socks5", lambda: Microsocks("bob", "pa55word"), lambda p: p.url("socks5"),
        TUNNEL_END, TLS_TUNNEL_END, socks=True, https_by_address=True),
    Row("microsocks socks5h", lambda: Microsocks("bob", "pa55word"), lambda p: p.url("socks5h"),
        TUNNEL_END, TLS_TUNNEL_END, socks=True),
    Row("dante socks5", Dante, lambda p: p.url("socks5"), TUNNEL_END, TLS_TUNNEL_END, socks=True,
        https_by_address=True),
    Row("dante socks5h", Dante, lambda p: p.url("socks5h"), TUNNEL_END, TLS_TUNNEL_END,
        socks=True),
    Row("https proxy", RecordedTlsProxy, lambda p: f"https://localhost:{p.port}",
        f"({CUT_SHORT}|{TLS_CUT})", TLS_TUNNEL_END),
]


# --------------------------------------------------------------------------------------------
# Running and judging a cell.

@dataclasses.dataclass
class Outcome:
    address: str  # the feed's address
    status: int
    stdout: bytes
    stderr: bytes
    files: dict  # the working directory afterwards: path -> content
    requests: list  # what the server got
    through: bool  # every try is in the proxy's record


def run_ghfeed(args: list, proxy_variable: Optional[str] = None) -> tuple:
    cwd = Path(tempfile.mkdtemp(prefix="ghfeed-matrix-"))
    try:
        env = environment("UTC", {"GHFEED_TEST_WAIT_DIVISOR": str(WAIT_DIVISOR),
                                  "GHFEED_PROXY": proxy_variable}, {})
        completed = subprocess.run(command(args), cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                                   capture_output=True, timeout=120)
        return completed, {name: content for name, (_, content) in snapshot(cwd).items()}
    finally:
        shutil.rmtree(cwd, ignore_errors=True)


def feed_base(server: TestServer, scheme: str, by_address: bool = False) -> str:
    return server.placeholders()["{http}" if scheme == "http" else
                                 "{https_ip}" if by_address else "{https}"]


def run_cell(row: Row, column: Column, scheme: str) -> Outcome:
    server = TestServer(column.routes())
    try:
        base = feed_base(server, scheme, row.https_by_address)
        args = ["-u", base + "/o/r", "-r", *column.args]
        proxy_variable = None
        if row.proxy is not None and row.from_environment:
            proxy_variable = row.url(row.proxy)
        elif row.proxy is not None:
            args += ["-proxy", row.url(row.proxy)]
        completed, files = run_ghfeed(args, proxy_variable)
        address = base + FEED
        through = row.proxy is None
        for _ in range(50):  # a proxy writes a transaction to its log when it ends
            with server.lock:
                requests = list(server.requests)
            through = through or row.proxy.went_through(row.record_target(scheme, address),
                                                        requests)
            if through:
                break
            time.sleep(0.1)
        return Outcome(address, completed.returncode, completed.stdout, completed.stderr, files,
                       requests, through)
    finally:
        server.close()


def fetch_failure(stdout: bytes, address: str) -> Optional[str]:
    """The cause of a failed fetch of ADDRESS, or None if stdout is not a fetch failure: the
    failure's text (`Get "ADDRESS": CAUSE`, or the status text alone) and the fetch-error line
    that repeats it."""
    lines = stdout.decode("utf-8", "replace").split("\n")
    if len(lines) != 3 or lines[2] != "" or lines[1] != f"解析发布版本时出错: {address} {lines[0]}":
        return None
    prefix = f'Get "{address}": '
    return lines[0][len(prefix):] if lines[0].startswith(prefix) else lines[0]


def short(text: str, width: int) -> str:
    text = text.replace("\n", " | ")
    return text if len(text) <= width else text[:width - 3] + "..."


def judge(row: Row, column: Column, scheme: str, outcome: Outcome, direct: Outcome,
          report: Outcome) -> list:
    """What is wrong with the cell: empty when it passes. The direct row is judged against the
    column alone, the others against the direct cell too; a success cell prints what `report`
    (the direct 200 of an http:// feed) printed, since every column serves the same feed."""
    faults = []
    if outcome.status != column.status:
        faults.append(f"exit {outcome.status}, expected {column.status}")
    if len(outcome.requests) != column.tries:
        faults.append(f"{len(outcome.requests)} tries, expected {column.tries}")
    if column.least_gap and len(outcome.requests) >= 2:
        gap = outcome.requests[1].time - outcome.requests[0].time
        if gap < column.least_gap:
            faults.append(f"waited {gap:.2f} s, expected at least {column.least_gap} s")
    if outcome.stderr:
        faults.append(f"stderr {short(outcome.stderr.decode('utf-8', 'replace'), 80)!r}")
    # GitHub compresses only for a client that asks: without it "200 gzip" would test nothing.
    if not all("gzip" in (r.header("Accept-Encoding") or "") for r in outcome.requests):
        faults.append("a try did not ask for gzip")
    if column.status == 0:
        if not outcome.stdout.startswith("=== 发布版本信息 ===\n".encode()) or \
                not outcome.files.get("releases.atom"):
            faults.append(f"no report: {short(outcome.stdout.decode('utf-8', 'replace'), 80)!r}")
        if row.proxy is not None and outcome.stdout != direct.stdout:
            faults.append("standard output differs from direct's")
        if outcome.stdout != report.stdout or outcome.files != report.files:
            faults.append("the report differs from the plain 200's")
    else:
        cause = fetch_failure(outcome.stdout, outcome.address)
        expected = row.cause(column.name, scheme)
        if cause is None:
            faults.append("not a fetch failure: "
                          + repr(short(outcome.stdout.decode("utf-8", "replace"), 80)))
        elif not re.fullmatch(expected, cause):
            faults.append(f"cause {cause!r}, expected /{expected}/")
    if row.proxy is not None:
        if outcome.status != direct.status:
            faults.append(f"exit {outcome.status}, direct {direct.status}")
        if len(outcome.requests) != len(direct.requests):
            faults.append(f"{len(outcome.requests)} tries, direct {len(direct.requests)}")
        if outcome.files != direct.files:
            faults.append(f"report files {sorted(outcome.files)} differ from direct's")
        if not outcome.through:
            faults.append("a try is missing from the proxy's record: "
                          + row.record_target(scheme, outcome.address))
        password = getattr(row.proxy, "password", None)
        if password and password.encode() in outcome.stdout + outcome.stderr:
            faults.append("shows the proxy's password")
    return faults


# Short names of the causes, to keep the table narrow.
CAUSE_LABELS = [("http error: (\\d+) .*", r"\1"), (RESET, "reset"), (CUT_SHORT, "cut short"),
                (TLS_CUT, "tls cut short"),
                (TIMEOUT, "timeout"), ("empty reply from server", "empty reply"),
                ("Failed to detect feed type", "not a feed")]


def seen(outcome: Outcome) -> str:
    """What a cell saw, in a few words: exit status, tries, and the cause of a failure."""
    words = f"{outcome.status} {len(outcome.requests)}x"
    if outcome.status != 0:
        cause = fetch_failure(outcome.stdout, outcome.address)
        if cause is None:
            return words + " not a fetch failure"
        for pattern, label in CAUSE_LABELS:
            if re.fullmatch(pattern, cause):
                return words + " " + re.sub(f"^{pattern}$", label, cause)
        words += " " + short(cause, 20)
    return words


# --------------------------------------------------------------------------------------------
# Proxies that refuse, faulty or real, before an https:// feed whose server must get nothing.

@dataclasses.dataclass
class Refusal:
    name: str
    start: Callable[[], object]
    url: Callable[[object], str]  # the -proxy value
    args: list
    cause: str  # what follows "proxy 127.0.0.1:PORT: " (the whole cause when not at_proxy)
    connects: Optional[int] = None  # the CONNECTs the proxy must have got, by its record
    closed_port: bool = False  # the feed's port refuses connections (the server is elsewhere)
    at_proxy: bool = True  # the failure is the proxy's, and its cause names it


def refusing(answer: Union[bytes, str]) -> Callable[[], RecordingProxy]:
    return lambda: RecordingProxy(connect_answer=answer)


def plain_http(p) -> str:
    return f"http://127.0.0.1:{p.port}"


class RefusingDante(Dante):
    """dante whose rule blocks every request: a SOCKS refusal after the greeting."""

    def configure(self):
        super().configure()
        conf = self.directory / "danted.conf"
        conf.write_text(conf.read_text().replace("socks pass", "socks block"))


def connects(proxy, host_port: str) -> int:
    """The CONNECTs for host_port in the proxy's record."""
    if isinstance(proxy, RecordingProxy):
        return sum(r.method == "CONNECT" and r.target == host_port for r in proxy.taken())
    return proxy.log().count(f"CONNECT {host_port}")


SECRETS = ("h1dden", "wr0ngpw")
REFUSALS = [
    Refusal("403 to CONNECT",
            refusing(b"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n"),
            plain_http, [], re.escape("403 Forbidden"), 1),
    Refusal("407 to CONNECT",
            refusing(b"HTTP/1.1 407 Proxy Authentication Required\r\n"
                     b'Proxy-Authenticate: Basic realm="x"\r\nContent-Length: 0\r\n\r\n'),
            lambda p: f"http://u:h1dden@127.0.0.1:{p.port}", [],
            re.escape("407 Proxy Authentication Required"), 1),
    # A proxy's own 502 to CONNECT is a passing failure: it is tried again.
    Refusal("502 to CONNECT, -retry 1",
            refusing(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n"),
            plain_http, ["-retry", "1"], re.escape("502 Bad Gateway"), 2),
    Refusal("stalls, -timeout 2", refusing("stall"), plain_http, ["-timeout", "2"], TIMEOUT, 1),
    Refusal("answers garbage", refusing(b"SSH-2.0-OpenSSH_9.2p1\r\n"), plain_http, [], ".+", 1),
    # The tunnel is granted and what answers inside it is, to the client, the server: plain
    # HTTP where TLS was due reads as the server's TLS failure, as it would directly.
    Refusal("tunnels, then plain HTTP", refusing("plain"), plain_http, [],
            ".*wrong version number.*", 1, at_proxy=False),
    Refusal("squid, wrong password", lambda: Squid("alice", "s3cret"),
            lambda p: f"http://alice:wr0ngpw@127.0.0.1:{p.port}", [],
            re.escape("407 Proxy Authentication Required")),
    # tinyproxy refuses a wrong password with 401, not 407: what it says is passed on.
    Refusal("tinyproxy, wrong password", lambda: Tinyproxy("carol", "t1nypw"),
            lambda p: f"http://carol:wr0ngpw@127.0.0.1:{p.port}", [],
            re.escape("401 Unauthorized")),
    # squid cannot reach the server: its own 503 to CONNECT is tried again.
    Refusal("squid, server port closed, -retry 1", Squid, lambda p: p.url(), ["-retry", "1"],
            re.escape("503 Service Unavailable"), 2, closed_port=True),
    Refusal("microsocks, wrong password", lambda: Microsocks("bob", "pa55word"),
            lambda p: f"socks5h://bob:wr0ngpw@127.0.0.1:{p.port}", [], ".+"),
    Refusal("dante, rule refuses", RefusingDante, lambda p: p.url("socks5h"), [], ".+"),
]


def run_refusal(refusal: Refusal) -> tuple:
    """(what ghfeed said, what is wrong), or (why it did not run, None)."""
    try:
        proxy = refusal.start()
    except NotInThisSuite as absent:
        return str(absent), None
    server = TestServer({FEED: github_feed})
    try:
        base = f"https://localhost:{unused_port()}" if refusal.closed_port else \
            feed_base(server, "https")
        address = base + FEED
        completed, files = run_ghfeed(["-u", base + "/o/r", "-r", "-proxy", refusal.url(proxy),
                                       *refusal.args])
        said = completed.stdout.decode("utf-8", "replace")
        faults = []
        if completed.returncode != 1:
            faults.append(f"exit {completed.returncode}, expected 1")
        if server.requests:
            faults.append(f"the server got {len(server.requests)} requests: the proxy was "
                          "bypassed")
        cause = fetch_failure(completed.stdout, address)
        prefix = f"proxy 127.0.0.1:{proxy.port}: " if refusal.at_proxy else ""
        if cause is None:
            faults.append(f"not a fetch failure: {short(said, 80)!r}")
        elif not cause.startswith(prefix) or not re.fullmatch(refusal.cause, cause[len(prefix):]):
            faults.append(f"cause {cause!r}, expected {prefix}/{refusal.cause}/")
        for secret in SECRETS:
            if secret.encode() in completed.stdout + completed.stderr:
                faults.append(f"shows the password {secret!r}")
        if refusal.connects is not None:
            host_port = base.split("//", 1)[1]
            seen = connects(proxy, host_port)
            for _ in range(50):  # squid logs a transaction when it ends
                if seen >= refusal.connects:
                    break
                time.sleep(0.1)
                seen = connects(proxy, host_port)
            if seen != refusal.connects:
                faults.append(f"{seen} CONNECTs, expected {refusal.connects}")
        if files:
            faults.append(f"left files {sorted(files)}")
        return (cause if cause is not None else said), faults
    finally:
        server.close()
        proxy.close()


# --------------------------------------------------------------------------------------------
# Cells that fail until the fetch is mended, each (feed scheme, way out, column); a cell here
# that passes fails the test, so that the list only shrinks.

WAITING_ON_FIX = set()


class Verdicts:
    """The verdict of each cell (pass, FAIL, xfail or XPASS), and the lists of the cells that
    fail the test and of those that wait on a fix."""

    def __init__(self):
        self.failing = []
        self.waiting = []

    def verdict(self, faults: list, key: tuple) -> str:
        """key: (feed scheme, way out, column)."""
        name = f"{key[0]}:// {key[1]} / {key[2]}"
        if key in WAITING_ON_FIX:
            if not faults:
                self.failing.append(f"{name}: passes: take it off WAITING_ON_FIX")
                return "XPASS"
            self.waiting.append(f"{name}: " + "; ".join(faults))
            return "xfail"
        if faults:
            self.failing.append(f"{name}: " + "; ".join(faults))
            return "FAIL"
        return "pass"

    def conclude(self, test: unittest.TestCase, of: int) -> None:
        if self.waiting:
            print("\nwaiting on a fix:\n" + "\n".join(self.waiting), file=sys.stderr)
        if self.failing:
            print("\nfailing:\n" + "\n".join(self.failing), file=sys.stderr)
            test.fail(f"{len(self.failing)} of {of} fail (listed above)")


def table(header: list, lines: list) -> str:
    """The lines under the header, in columns; a line shorter than the header ends with a text
    that spans the columns left."""
    widths = [max(len(str(line[i])) for line in [header, *lines]
                  if i < len(line) - 1 or len(line) == len(header)) for i in range(len(header))]

    def render(line):
        return "  ".join(str(v).ljust(w) for v, w in zip(line, widths)).rstrip()
    return "\n".join([render(header), render(["-" * w for w in widths]),
                      *[render(line) for line in lines]])


class NetworkMatrix(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        for row in ROWS:
            try:
                row.proxy = row.start()
            except NotInThisSuite as absent:
                row.absent = str(absent)

    @classmethod
    def tearDownClass(cls):
        for row in ROWS:
            if row.proxy is not None:
                row.proxy.close()

    def test_every_way_out_gives_the_direct_result(self):
        cells = [(row, column, scheme) for scheme in ("http", "https") for row in ROWS
                 for column in COLUMNS if not row.absent]
        with concurrent.futures.ThreadPoolExecutor(CELLS_AT_ONCE) as pool:
            outcomes = dict(zip(cells, pool.map(lambda cell: run_cell(*cell), cells)))
        verdicts = Verdicts()
        for scheme in ("http", "https"):
            lines = []
            for row in ROWS:
                line = [row.name]
                if row.absent:
                    lines.append([row.name, f"not run, {row.absent}"])
                    continue
                for column in COLUMNS:
                    outcome = outcomes[(row, column, scheme)]
                    faults = judge(row, column, scheme, outcome,
                                   outcomes[(ROWS[0], column, scheme)],
                                   outcomes[(ROWS[0], COLUMNS[0], "http")])
                    verdict = verdicts.verdict(faults, (scheme, row.name, column.name))
                    line.append(f"{verdict} {seen(outcome)}")
                lines.append(line)
            print(f"\n{scheme}:// feed; a cell: pass, FAIL or xfail (waits on a fix), exit "
                  "status, tries, the cause of a failure\n"
                  + table(["way out"] + [c.name for c in COLUMNS], lines), file=sys.stderr)
        print("\nexpected causes of the failure cells:\n" + "\n".join(
            f"  {row.name}: reset body /{row.reset_http}/ (http), /{row.reset_https}/ (https)"
            for row in ROWS) + "".join(f"\n  every row: {name} /{cause}/"
                                       for name, cause in SERVER_CAUSES.items()),
              file=sys.stderr)
        verdicts.conclude(self, len(cells))

    def test_a_proxy_that_refuses_is_named_and_never_bypassed(self):
        with concurrent.futures.ThreadPoolExecutor(CELLS_AT_ONCE) as pool:
            results = list(pool.map(run_refusal, REFUSALS))
        lines = []
        verdicts = Verdicts()
        for refusal, (said, faults) in zip(REFUSALS, results):
            if faults is None:
                lines.append([refusal.name, f"not run, {said}"])
                continue
            verdict = verdicts.verdict(faults, ("https", refusal.name, "refuses"))
            lines.append([refusal.name, verdict, short(said, 90)])
        print("\nfaulty proxies, an https:// feed: a fetch failure naming the proxy (the server's "
              "TLS failure once a tunnel is granted), nothing direct\n"
              + table(["proxy", "", "cause"], lines), file=sys.stderr)
        verdicts.conclude(self, len(REFUSALS))

if __name__ == "__main__":
    unittest.main(verbosity=2)
