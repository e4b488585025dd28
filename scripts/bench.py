#!/usr/bin/env python3
"""Times ghfeed side by side with yardstick programs over the same bytes and prints each figure
as a ratio. Called by scripts/bench.sh, which builds everything, writes the feeds and makes the
test CA trusted by the system store of a private mount namespace first:

    scripts/bench.py --ghfeed BIN --reference DIR --feeds DIR --tls DIR [--pairs N]
                     [--arm BIN --plugin SO [--arm-sysroot DIR]]

Each feed is served on loopback with its Content-Length, over HTTP and over HTTPS (a certificate
for localhost signed by the CA in --tls, which the system store must trust). A row runs ghfeed
and its yardstick one after the other, N times (at least 9), the order swapped every pair, after
one pair that only warms the caches; each pair gives one ratio, and the row prints the median
ratio with the smallest and largest. Peak resident memory is the largest of three runs under
/usr/bin/time. With --arm, the armhf build BIN fetches the HTTPS small feed under qemu-arm with
the instruction-counting plugin SO (bench/qemu/insn_count.c), and the row prints the median
count of three runs: every guest instruction executed, start-up and dynamic loading included.
"""

import argparse
import http.server
import os
import ssl
import statistics
import subprocess
import tempfile
import threading
import time
from pathlib import Path

MIB = 1024 * 1024
# row, feed, yardstick, its program, goal, run options: an address ending in /commits.atom is
# read as it is by the commit run that -c asks for; any other address without run options by
# the release run.
BIG_FEEDS = (
    ("releases 10k", "releases.atom", "pugixml DOM parse", "ref_pugixml", 1.0, []),
    ("commits 10k", "commits.atom", "pugixml DOM parse", "ref_pugixml", 1.5, ["-c"]),
    ("RSS 10k", "rss.xml", "pugixml DOM parse", "ref_pugixml", 1.0, []),
    ("JSON Feed 10k", "feed.json", "simdjson DOM parse", "ref_simdjson", 1.3, []),
)
ARGS = ["-n", "3"]  # the entries a report holds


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


def row(label: str, figures: tuple, yardstick: str, unit: str, goal: float) -> None:
    median, low, high, mine, yours = figures
    print(f"{label:<34} {median:5.2f} x  (min {low:4.2f}, max {high:4.2f})  "
          f"{mine * 1000:7.1f} vs {yours * 1000:7.1f} ms {unit:<4} {yardstick:<20} "
          f"goal <= {goal:.2f} x: {verdict(median, goal)}")


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("--ghfeed", required=True)
    parser.add_argument("--reference", required=True, type=Path)
    parser.add_argument("--feeds", required=True, type=Path)
    parser.add_argument("--tls", required=True, type=Path,
                        help="directory with server.pem and server.key, signed by a CA that "
                             "the system store trusts")
    parser.add_argument("--pairs", type=int, default=9)
    parser.add_argument("--only", help="comma-separated row labels to measure")
    parser.add_argument("--arm", type=Path, help="an armhf build of ghfeed to count under qemu")
    parser.add_argument("--plugin", type=Path, help="the instruction-counting QEMU plugin")
    parser.add_argument("--arm-sysroot", type=Path,
                        help="the armhf libraries (default: the sysroot beside --arm)")
    args = parser.parse_args()
    ghfeed = os.path.abspath(args.ghfeed)
    ref = args.reference.resolve()
    feeds = args.feeds.resolve()
    pairs = max(args.pairs, 9)
    only = set(args.only.split(",")) if args.only else None
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.tls / "server.pem", args.tls / "server.key")
    http_server = serve(feeds)
    https_server = serve(feeds, context)
    http_base = f"http://127.0.0.1:{http_server.server_address[1]}/"
    https_base = f"https://localhost:{https_server.server_address[1]}/"
    work = tempfile.mkdtemp(prefix="ghfeed-bench-")

    print(f"ghfeed {' '.join(ARGS)}: {ghfeed}")
    print(f"each row: median of {pairs} side-by-side pairs of the ratio ghfeed / yardstick\n")
    memory = []
    for label, name, yardstick, program, goal, run_options in BIG_FEEDS:
        if only and label not in only:
            continue
        ours = [ghfeed, "-u", http_base + name, *run_options, *ARGS]
        figures = paired(ours, [ref / program, feeds / name], pairs, work, 0)
        row(label, figures, yardstick, "wall", goal)
        memory.append((label, (feeds / name).stat().st_size, peak_memory(ours, work)))
    if memory:
        print()
    for label, size, peak in memory:
        over = peak - size
        print(f"peak memory, {label:<21} {peak / size:5.2f} x body  {peak / MIB:7.1f} MiB for "
              f"{size / MIB:5.1f} MiB: body + {over / MIB:5.1f} MiB, goal <= body + 16 MiB: "
              f"{verdict(over, 16 * MIB)}")
    if memory:
        print()

    small = feeds / "small.atom"
    if not only or "HTTPS small feed" in only:
        url = https_base + "small.atom"
        figures = paired([ghfeed, "-u", url, *ARGS], ["curl", "-s", "-o", "/dev/null", url],
                         pairs, work, 1)
        row(f"HTTPS small feed ({small.stat().st_size // 1024} KiB)", figures, "curl -s", "cpu",
            0.5)
    if not only or "HTTP small feed" in only:
        url = http_base + "small.atom"
        figures = paired([ghfeed, "-u", url, *ARGS], ["curl", "-s", "-o", "/dev/null", url],
                         pairs, work, 0)
        row(f"HTTP small feed ({small.stat().st_size // 1024} KiB)", figures, "curl -s", "wall",
            1.15)
    if args.arm and (not only or "ARM HTTPS small feed" in only):
        sysroot = (args.arm_sysroot or args.arm.parent / "sysroot").resolve()
        count = arm_instructions([args.arm.resolve(), "-u", https_base + "small.atom", *ARGS],
                                 args.plugin.resolve(), sysroot, work)
        print(f"{'ARM instructions, HTTPS small feed':<34} {count / 1e6:7.1f} M  (qemu-arm, "
              f"median of 3)  goal <= 60 M: {verdict(count, 60e6)}")
    http_server.shutdown()
    https_server.shutdown()


if __name__ == "__main__":
    main()
