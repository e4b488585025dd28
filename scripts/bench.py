#!/usr/bin/env python3
"""Measures ghfeed side by side with yardstick programs over the same bytes and prints each
figure as a ratio. Called by scripts/bench.sh, which builds everything, writes the feeds, makes
the test CA trusted by the system store of a private mount namespace and pins OpenSSL's
configuration (OPENSSL_CONF) first:

    scripts/bench.py --ghfeed BIN --reference DIR --floor DIR --feeds DIR --tls DIR [--pairs N]
                     [--only ROW,ROW] [--arm BIN --arm-floor DIR --plugin SO [--arm-sysroot DIR]]

Each feed is served on loopback with its Content-Length, over HTTP and over HTTPS (a certificate
for localhost signed by the CA in --tls, which the system store must trust). The goals are
instruction counts, the steady figures: callgrind on amd64 (of the reading of the body and the
report for the reader rows, ghfeed's ReadFeedBody and Write*Report against the yardstick's
ParseDocument; of the whole process otherwise), and on 32-bit ARM the QEMU plugin SO
(bench/qemu/insn_count.c) counting every guest instruction of the armhf build under qemu-arm,
start-up and dynamic loading included. Wall and CPU ratios are printed beside them for
information: a row runs ghfeed and its yardstick one after the other, N times (at least 9), the
order swapped every pair, after one pair that only warms the caches, and prints the median ratio
with the smallest and largest. The floors (--floor, bench/floor) are a minimal libcurl program
fetching the same feed with ghfeed's TLS settings and an empty program linked with libcurl,
libssl, libcrypto and zlib. Peak resident memory is the largest of three runs under
/usr/bin/time.
"""

import argparse
import http.server
import os
import re
import shutil
import ssl
import statistics
import subprocess
import tempfile
import threading
import time
from pathlib import Path

MIB = 1024 * 1024
# row, feed, yardstick, its program, goal (instructions), run options: an address ending in
# /commits.atom is read as it is by the commit run that -c asks for; any other address without
# run options by the release run.
BIG_FEEDS = (
    ("releases 10k", "releases.atom", "pugixml DOM parse", "ref_pugixml", 0.6, []),
    ("commits 10k", "commits.atom", "pugixml DOM parse", "ref_pugixml", 1.2, ["-c"]),
    ("RSS 10k", "rss.xml", "pugixml DOM parse", "ref_pugixml", 0.6, []),
    ("JSON Feed 10k", "feed.json", "simdjson DOM parse", "ref_simdjson", 1.5, []),
)
# The same goals on feeds of the same kinds with other entry sizes, markup and date styles
# (scripts/bench_other_feeds.py): a reader must be cheap per byte, not fitted to one feed.
OTHER_FEEDS = (
    ("other releases", "other/releases.atom", "pugixml DOM parse", "ref_pugixml", 0.6, []),
    ("other commits", "other/commits.atom", "pugixml DOM parse", "ref_pugixml", 1.2, ["-c"]),
    ("other RSS 2.0", "other/rss.xml", "pugixml DOM parse", "ref_pugixml", 0.6, []),
    ("other RSS 1.0", "other/rss1.rdf", "pugixml DOM parse", "ref_pugixml", 0.6, []),
    ("other JSON Feed", "other/feed.json", "simdjson DOM parse", "ref_simdjson", 1.5, []),
)
ARGS = ["-n", "3"]  # the entries a report holds
EVERY_ENTRY = ["-n", "10000"]  # every entry of a 10k feed reported
# What callgrind counts of a reader row: the reading of the body and the report, in ghfeed and
# in the yardstick (bench/reference), each apart from start-up and the fetch or file read.
GHFEED_READING = ["ReadFeedBody*", "WriteReleaseReport*", "WriteCommitReport*"]
REFERENCE_READING = ["ParseDocument*"]
# The HTML5 parser's own share of an every-entry row: notes whose links a base resolves, and
# every XHTML note, are parsed once each; no reader of ours can cost less than that.
HTML_PARSE = ["gumbo_parse_with_options*"]
# The state file of the -state rows: the small feed's own keys and STATE_KEYS keys of other
# feeds, STATE_KEYS_PER_FEED a feed, so that a run finds nothing new.
STATE_KEYS = 100_000
STATE_KEYS_PER_FEED = 10


class FeedHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    directory: Path = Path(".")

    def log_message(self, format, *args):  # noqa: A002 - keep the printout readable
        pass

    def do_GET(self):  # noqa: N802 - the name http.server calls
        path = self.directory / self.path.lstrip("/")
        if not path.is_file():
            self.send_error(404)
            return
        body = path.read_bytes()
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


def serve(directory: Path, context: ssl.SSLContext = None) -> http.server.ThreadingHTTPServer:
    handler = type("Handler", (FeedHandler,), {"directory": directory})
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    if context is not None:
        server.socket = context.wrap_socket(server.socket, server_side=True)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def run(argv: list, cwd: str) -> tuple:
    """Wall and CPU seconds (user + system) of one run; fails loudly when the program fails,
    since its figures would not be those of the work it is meant to do."""
    start = time.perf_counter()
    process = subprocess.Popen([str(a) for a in argv], cwd=cwd, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.perf_counter() - start
    error = process.stderr.read()
    process.stderr.close()
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit(f"{' '.join(map(str, argv))} failed: {error[:300]!r}")
    return wall, usage.ru_utime + usage.ru_stime


def paired(ours: list, theirs: list, pairs: int, cwd: str, clock: int) -> tuple:
    """Median, smallest and largest ratio of ours to theirs over `pairs` pairs; clock 0 is wall
    time, 1 CPU time. Also the medians of each side, in seconds."""
    run(ours, cwd), run(theirs, cwd)  # warm the caches
    ratios, mine, yours = [], [], []
    for i in range(pairs):
        if i % 2 == 0:
            a, b = run(ours, cwd), run(theirs, cwd)
        else:
            b, a = run(theirs, cwd), run(ours, cwd)
        ratios.append(a[clock] / b[clock])
        mine.append(a[clock])
        yours.append(b[clock])
    return (statistics.median(ratios), min(ratios), max(ratios), statistics.median(mine),
            statistics.median(yours))


def peak_memory(argv: list, cwd: str) -> int:
    """Peak resident memory in bytes, the largest of three runs, as /usr/bin/time reports it.
    wait4's figure cannot serve: a forked child starts with the parent's resident size, and the
    kernel keeps that high-water mark across exec."""
    peaks = []
    for _ in range(3):
        with tempfile.NamedTemporaryFile("r") as report:
            subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report.name, *map(str, argv)],
                           cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, check=True)
            peaks.append(int(report.read().split()[-1]) * 1024)
    return max(peaks)


def callgrind(argv: list, cwd: str, toggles: tuple = ()) -> int:
    """The instructions callgrind counts in one run (within the functions `toggles` name, when
    given); fails loudly when the program fails."""
    options = [f"--toggle-collect={name}" for name in toggles]
    completed = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null",
                                *options, *map(str, argv)], cwd=cwd, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    lines = [l for l in completed.stderr.splitlines() if "Collected : " in l]
    if completed.returncode != 0 or not lines:
        raise SystemExit(f"callgrind {' '.join(map(str, argv))} failed: "
                         f"{completed.stderr[-300:]!r}")
    return int(lines[-1].split()[-1])


def arm_instructions(argv: list, plugin: Path, sysroot: Path, cwd: str) -> int:
    """The median count of guest instructions of three runs under qemu-arm."""
    counts = []
    for _ in range(3):
        completed = subprocess.run(["qemu-arm", "-L", str(sysroot), "-plugin", str(plugin),
                                    *map(str, argv)], cwd=cwd, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        lines = [l for l in completed.stderr.splitlines() if l.startswith("guest instructions: ")]
        if completed.returncode != 0 or not lines:
            raise SystemExit(f"qemu-arm {' '.join(map(str, argv))} failed: "
                             f"{completed.stderr[-300:]!r}")
        counts.append(int(lines[-1].split()[-1]))
    return int(statistics.median(counts))


def verdict(value: float, goal: float) -> str:
    return "meets" if value <= goal else "MISSES"


def goal_text(value: float, goal, unit: str = " x") -> str:
    if goal is None:
        return "(for information)"
    return f"goal <= {goal:g}{unit}: {verdict(value, goal)}"


def count_ratio(ours: int, theirs: int) -> str:
    return f"{ours / theirs:5.2f} x instr ({ours / 1e6:7.1f} M vs {theirs / 1e6:7.1f} M)"


def time_ratio(figures: tuple, unit: str) -> str:
    median, low, high, mine, yours = figures
    return (f"{unit} {median:4.2f} x (min {low:4.2f}, max {high:4.2f}; {mine * 1000:6.1f} vs "
            f"{yours * 1000:6.1f} ms)")


def print_row(label: str, figure: str, beside: str, yardstick: str, goal: str) -> None:
    print(f"{label:<36} {figure}  {beside:<62} {yardstick:<29} {goal}")


def write_state(path: Path, own: str, template: str) -> None:
    """A state file of `own` (a state file's text) and STATE_KEYS keys of other feeds, made
    after `template`, one of the own keys: its feed address changed, its entry too."""
    fields = template.split("\t")
    lines = [own.rstrip("\n")]
    for feed in range(STATE_KEYS // STATE_KEYS_PER_FEED):
        address = f"https://github.com/owner{feed}/repo{feed}/releases.atom"
        for entry in range(STATE_KEYS_PER_FEED):
            link = f"https://github.com/owner{feed}/repo{feed}/releases/tag/v{entry}.0"
            lines.append("\t".join([address, *fields[1:-1], link]))
    path.write_text("\n".join(lines) + "\n")


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("--ghfeed", required=True)
    parser.add_argument("--reference", required=True, type=Path)
    parser.add_argument("--floor", required=True, type=Path,
                        help="the build of bench/floor: minimal_fetch and empty_program")
    parser.add_argument("--feeds", required=True, type=Path)
    parser.add_argument("--tls", required=True, type=Path,
                        help="directory with server.pem and server.key, signed by a CA that "
                             "the system store trusts")
    parser.add_argument("--pairs", type=int, default=9)
    parser.add_argument("--only", help="row labels to measure, parted by commas without a space")
    parser.add_argument("--arm", type=Path, help="an armhf build of ghfeed to count under qemu")
    parser.add_argument("--arm-floor", type=Path, help="the armhf build of bench/floor")
    parser.add_argument("--plugin", type=Path, help="the instruction-counting QEMU plugin")
    parser.add_argument("--arm-sysroot", type=Path,
                        help="the armhf libraries (default: the sysroot beside --arm)")
    args = parser.parse_args()
    ghfeed = os.path.abspath(args.ghfeed)
    ref = args.reference.resolve()
    floor = args.floor.resolve()
    feeds = args.feeds.resolve()
    pairs = max(args.pairs, 9)
    # Rows are parted by commas without a space after them: "releases 10k, every entry" is one.
    only = set(re.split(r",(?! )", args.only)) if args.only else None

    def wanted(label: str) -> bool:
        return not only or label in only

    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.tls / "server.pem", args.tls / "server.key")
    http_server = serve(feeds)
    https_server = serve(feeds, context)
    http_base = f"http://127.0.0.1:{http_server.server_address[1]}/"
    https_base = f"https://localhost:{https_server.server_address[1]}/"
    work = tempfile.mkdtemp(prefix="ghfeed-bench-")

    conf = os.environ.get("OPENSSL_CONF")
    print(f"ghfeed {' '.join(ARGS)}: {ghfeed}")
    print("OpenSSL configuration of every run: "
          + ("the machine's own (OPENSSL_CONF unset)" if conf is None else
             f"OPENSSL_CONF={conf!r}" + (" (empty: OpenSSL's built-in defaults, as on a stock "
                                         "Debian board)" if conf in ("", "/dev/null") else "")))
    print(f"goals on instruction counts (callgrind; qemu-arm for ARM rows); wall and CPU: median "
          f"of {pairs} side-by-side pairs, for information\n")

    memory = []
    readers = [(label, name, yardstick, program, goal, options + ARGS)
               for label, name, yardstick, program, goal, options in BIG_FEEDS]
    readers.append(("releases 10k, every entry", "releases.atom", "pugixml DOM parse",
                    "ref_pugixml", 1.2, EVERY_ENTRY))
    readers += [(label, name, yardstick, program, goal, options + ARGS)
                for label, name, yardstick, program, goal, options in OTHER_FEEDS]
    readers.append(("other releases, every entry", "other/releases.atom", "pugixml DOM parse",
                    "ref_pugixml", 1.2, EVERY_ENTRY))
    for label, name, yardstick, program, goal, options in readers:
        if not wanted(label):
            continue
        ours = [ghfeed, "-u", http_base + name, *options]
        theirs = [ref / program, feeds / name]
        ours_count = callgrind(ours, work, GHFEED_READING)
        theirs_count = callgrind(theirs, work, REFERENCE_READING)
        figures = paired(ours, theirs, pairs, work, 0)
        print_row(label, count_ratio(ours_count, theirs_count), time_ratio(figures, "wall"),
                  yardstick, goal_text(ours_count / theirs_count, goal))
        if options == EVERY_ENTRY:
            parse_count = callgrind(ours, work, HTML_PARSE)
            print_row("  of it, gumbo's HTML5 parse", count_ratio(parse_count, theirs_count),
                      f"the rest {(ours_count - parse_count) / theirs_count:4.2f} x", yardstick,
                      goal_text(0, None))
        if options[-2:] == ARGS:
            memory.append((label, (feeds / name).stat().st_size, peak_memory(ours, work)))
    if memory:
        print()
    for label, size, peak in memory:
        over = peak - size
        print(f"peak memory, {label:<23} {peak / size:5.2f} x body  {peak / MIB:7.1f} MiB for "
              f"{size / MIB:5.1f} MiB: body + {over / MIB:5.1f} MiB, goal <= body + 16 MiB: "
              f"{verdict(over, 16 * MIB)}")
    if memory:
        print()

    small = feeds / "small.atom"
    kib = small.stat().st_size // 1024
    minimal = floor / "minimal_fetch"
    if wanted("HTTPS small feed"):
        url = https_base + "small.atom"
        figures = paired([ghfeed, "-u", url, *ARGS], ["curl", "-s", "-o", "/dev/null", url],
                         pairs, work, 1)
        median = figures[0]
        counts = callgrind([ghfeed, "-u", url, *ARGS], work), callgrind([minimal, url], work)
        print_row(f"HTTPS small feed ({kib} KiB)", time_ratio(figures, "cpu "), "",
                  "curl -s", goal_text(median, 0.5))
        print_row("", count_ratio(*counts), "", "minimal libcurl program", goal_text(0, None))
    if wanted("HTTP small feed"):
        url = http_base + "small.atom"
        figures = paired([ghfeed, "-u", url, *ARGS], ["curl", "-s", "-o", "/dev/null", url],
                         pairs, work, 0)
        counts = callgrind([ghfeed, "-u", url, *ARGS], work), callgrind([minimal, url], work)
        print_row(f"HTTP small feed ({kib} KiB)", count_ratio(*counts),
                  time_ratio(figures, "wall vs curl -s"), "minimal libcurl program",
                  goal_text(0, None))
    if wanted("start-up"):
        counts = callgrind([ghfeed, "-version"], work), callgrind([floor / "empty_program"], work)
        print_row("start-up (ghfeed -version)", count_ratio(*counts), "",
                  "empty program, libcurl's libs", goal_text(0, None))

    if wanted("-state"):
        url = http_base + "small.atom"
        state = Path(work) / "state"
        plain = [ghfeed, "-u", url, *ARGS]
        subprocess.run([*plain, "-state", state], cwd=work, stdout=subprocess.DEVNULL,
                       check=True)
        own = state.read_text()
        master = Path(work) / "state.master"
        write_state(master, own, own.splitlines()[1])
        with_state = [*plain, "-state", state]

        def fresh() -> None:
            shutil.copyfile(master, state)

        fresh()
        with_count = callgrind(with_state, work)
        without_count = callgrind(plain, work)
        per_key = (with_count - without_count) / STATE_KEYS
        size = master.stat().st_size
        fresh()
        with_peak = peak_memory(with_state, work)
        without_peak = peak_memory(plain, work)
        fresh()
        figures = paired(with_state, plain, pairs, work, 0)
        print()
        print_row(f"-state, {STATE_KEYS:,} keys, nothing new",
                  f"{per_key:7.0f} instr a key ({with_count / 1e6:.1f} M vs "
                  f"{without_count / 1e6:.1f} M)", time_ratio(figures, "wall"),
                  "the same run without", goal_text(per_key, 300, ""))
        extra = with_peak - without_peak
        print_row("-state, peak memory", f"{extra / size:5.2f} x the file ({extra / MIB:.1f} MiB "
                  f"more for {size / MIB:.1f} MiB)", "", "the same run without",
                  goal_text(extra / size, 1.5, " x"))

    if args.arm:
        sysroot = (args.arm_sysroot or args.arm.parent / "sysroot").resolve()
        arm = args.arm.resolve()
        arm_floor = args.arm_floor.resolve()
        plugin = args.plugin.resolve()
        print()
        for label, base, goal in (("ARM HTTPS small feed", https_base, 1.08),
                                  ("ARM HTTP small feed", http_base, 1.25)):
            if not wanted(label):
                continue
            url = base + "small.atom"
            ours = arm_instructions([arm, "-u", url, *ARGS], plugin, sysroot, work)
            theirs = arm_instructions([arm_floor / "minimal_fetch", url], plugin, sysroot, work)
            print_row(label, count_ratio(ours, theirs), "(qemu-arm, median of 3)",
                      "minimal libcurl program", goal_text(ours / theirs, goal))
        if wanted("ARM start-up"):
            ours = arm_instructions([arm, "-version"], plugin, sysroot, work)
            theirs = arm_instructions([arm_floor / "empty_program"], plugin, sysroot, work)
            print_row("ARM start-up (ghfeed -version)", count_ratio(ours, theirs),
                      "(qemu-arm, median of 3)", "empty program, libcurl's libs",
                      goal_text(0, None))
    http_server.shutdown()
    https_server.shutdown()
    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
