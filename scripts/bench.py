#!/usr/bin/env python3
"""Times ghfeed on the benchmark feeds beside the reference programs and prints each ratio
against its goal. Called by scripts/bench.sh, which builds everything first:

    scripts/bench.py --ghfeed BIN --reference DIR --feeds DIR [--runs N]

Each feed is served on 127.0.0.1 with its Content-Length (the file is sent with sendfile).
Every program is run N times (at least 5) after one run that warms the caches; wall time and
CPU time (user + system, from wait4) are medians of those runs, for the whole process. Peak
resident memory comes from one more run under /usr/bin/time.
"""

import argparse
import http.server
import os
import statistics
import subprocess
import tempfile
import threading
import time
from pathlib import Path

MIB = 1024 * 1024


class FeedHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    directory: Path = Path(".")

    def log_message(self, format, *args):  # noqa: A002 - keep the figures readable
        pass

    def do_GET(self):  # noqa: N802 - the name http.server calls
        path = self.directory / self.path.lstrip("/")
        if not path.is_file():
            self.send_error(404)
            return
        size = path.stat().st_size
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(size))
        self.end_headers()
        with path.open("rb") as file:
            self.connection.sendfile(file)


def serve(directory: Path) -> http.server.ThreadingHTTPServer:
    handler = type("Handler", (FeedHandler,), {"directory": directory})
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


class Figures:
    def __init__(self, runs: list):
        self.wall = statistics.median(r[0] for r in runs)
        self.cpu = statistics.median(r[1] for r in runs)
        self.rss = 0  # set by measure()

    def __str__(self):
        return f"wall {self.wall * 1000:9.1f} ms  cpu {self.cpu * 1000:9.1f} ms  " \
               f"peak {self.rss / MIB:7.1f} MiB"


def measure(argv: list, runs: int, cwd: str) -> Figures:
    results = []
    failed = False
    for _ in range(runs + 1):  # the first run only warms the caches
        start = time.perf_counter()
        process = subprocess.Popen(argv, cwd=cwd, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        _, status, usage = os.wait4(process.pid, 0)
        wall = time.perf_counter() - start
        process.returncode = os.waitstatus_to_exitcode(status)
        error = process.stderr.read()
        process.stderr.close()
        if process.returncode != 0 and not failed:
            failed = True
            print(f"  warning: {' '.join(map(str, argv))} exits with {process.returncode}: "
                  f"{error[:300]!r}; its figures are not those of a full read")
        results.append((wall, usage.ru_utime + usage.ru_stime))
    figures = Figures(results[1:])
    figures.rss = peak_memory(argv, cwd)
    return figures


def peak_memory(argv: list, cwd: str) -> int:
    """Peak resident memory of one run, in bytes, as /usr/bin/time reports it. wait4's figure
    for a child of this process cannot serve: a forked child starts with the parent's resident
    size, and the kernel keeps that high-water mark across exec."""
    with tempfile.NamedTemporaryFile("r") as report:
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report.name, *map(str, argv)], cwd=cwd,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        return int(report.read().split()[-1]) * 1024


def verdict(value: float, goal: float, stretch: float = None) -> str:
    if value <= (stretch if stretch is not None else goal):
        return "meets the goal" + (" and the stretch goal" if stretch is not None else "")
    return "meets the goal" if value <= goal else "MISSES the goal"


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("--ghfeed", required=True)
    parser.add_argument("--reference", required=True, type=Path)
    parser.add_argument("--feeds", required=True, type=Path)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--only", help="comma-separated feed names to measure")
    args = parser.parse_args()
    args.ghfeed = os.path.abspath(args.ghfeed)
    args.reference = args.reference.resolve()
    args.feeds = args.feeds.resolve()
    runs = max(args.runs, 5)
    server = serve(args.feeds)
    base_url = f"http://127.0.0.1:{server.server_address[1]}/"
    work = tempfile.mkdtemp(prefix="ghfeed-bench-")
    ref = args.reference

    # feed -> (reference argv builder, time goal, stretch goal)
    cases = [
        ("releases.atom", "pugixml DOM parse", lambda f: [ref / "ref_pugixml", f], 2.0, 1.5),
        ("commits.atom", "pugixml DOM parse", lambda f: [ref / "ref_pugixml", f], 3.0, None),
        ("rss.xml", "pugixml DOM parse", lambda f: [ref / "ref_pugixml", f], 2.0, None),
        ("feed.json", "simdjson DOM parse", lambda f: [ref / "ref_simdjson", f], 3.0, None),
        ("base.atom", "pugixml + gumbo of every content",
         lambda f: [ref / "ref_pugixml_gumbo", f], 1.5, None),
    ]
    only = set(args.only.split(",")) if args.only else None
    print(f"median of {runs} runs; ghfeed -u {base_url}FEED -n 3\n")
    for name, reference_name, reference, goal, stretch in cases:
        if only and name not in only:
            continue
        path = args.feeds / name
        size = path.stat().st_size
        url = base_url + name
        ours = measure([args.ghfeed, "-u", url, "-n", "3"], runs, work)
        theirs = measure([str(a) for a in reference(str(path))], runs, work)
        curl = measure(["curl", "-s", "-o", "/dev/null", url], runs, work)
        ratio = ours.wall / theirs.wall
        memory_limit = 2 * size + 16 * MIB
        memory_stretch = 1.5 * size + 16 * MIB
        print(f"{name}: {size / MIB:.1f} MiB")
        print(f"  ghfeed     {ours}  ({size / MIB / ours.wall:.0f} MiB/s)")
        print(f"  reference  {theirs}  ({reference_name})")
        print(f"  curl -s    {curl}")
        print(f"  time: {ratio:.2f} x the reference, goal {goal}"
              + (f" (stretch {stretch})" if stretch else "") + f": {verdict(ratio, goal, stretch)}")
        print(f"  memory: {ours.rss / MIB:.1f} MiB = {ours.rss / size:.2f} x body + "
              f"{(ours.rss - size) / MIB:.1f} MiB; goal 2 x body + 16 MiB = "
              f"{memory_limit / MIB:.1f} MiB (stretch {memory_stretch / MIB:.1f}): "
              f"{verdict(ours.rss, memory_limit, memory_stretch)}\n")

    if not only or "small.atom" in only:
        url = base_url + "small.atom"
        ours = measure([args.ghfeed, "-u", url, "-n", "3"], max(runs, 21), work)
        curl = measure(["curl", "-s", "-o", "/dev/null", url], max(runs, 21), work)
        print(f"small.atom: 100 entries, {(args.feeds / 'small.atom').stat().st_size / 1024:.0f} KiB")
        print(f"  ghfeed     {ours}")
        print(f"  curl -s    {curl}")
        print(f"  wall {ours.wall * 1000:.2f} ms, goal 5 ms: {verdict(ours.wall, 0.005)}")
        print(f"  {ours.wall / curl.wall:.2f} x curl -s, goal 1.5: "
              f"{verdict(ours.wall / curl.wall, 1.5)}")
    server.shutdown()


if __name__ == "__main__":
    main()
