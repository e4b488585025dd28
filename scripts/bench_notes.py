#!/usr/bin/env python3
"""Peak memory and time of the note conversions (-text, -markdown) on release notes of 10^3 to
10^6 flat elements, beside the peak of the HTML parser's tree alone over the same markup:

    scripts/bench_notes.py --ghfeed BIN --tree BIN [--counts 1000,10000,...] [--shapes li,br]

BIN for --tree is bench_html_tree (built with -DGHFEED_BENCH=ON), which parses a file of markup
the way ghfeed does and exits. Each feed holds one release whose notes are N copies of one
element; it is served on loopback. A row prints, per conversion, the peak resident memory (the
largest of three runs, from /usr/bin/time), what it adds to the run without a conversion and to
the tree alone, the bound that addition must stay under (twice the notes' size plus 32 MiB), and
the median wall time of three runs with the time per element, which stays flat when time grows
linearly.
"""

import argparse
import html
import http.server
import statistics
import subprocess
import tempfile
import threading
import time
from pathlib import Path

MIB = 1024 * 1024
OPTIONS = ("-text", "-markdown")
SHAPES = {
    "li": ("<ul>", "<li>item</li>", "</ul>"),
    "bare-li": ("", "<li>", ""),
    "br": ("<p>", "line<br>", "</p>"),
    "p": ("", "<p>para</p>", ""),
    "td": ("<table><tr>", "<td>cell</td>", "</tr></table>"),
}


def feed(notes: str) -> bytes:
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<feed xmlns="http://www.w3.org/2005/Atom">\n<entry>\n'
            '<link rel="alternate" href="https://github.com/o/r/releases/tag/v1"/>\n'
            "<title>v1</title>\n<updated>2024-01-15T10:00:59Z</updated>\n"
            f'<content type="html">{html.escape(notes, quote=False)}</content>\n'
            "</entry>\n</feed>\n").encode()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    body = b""

    def log_message(self, format, *args):  # noqa: A002 - keep the printout readable
        pass

    def do_GET(self):  # noqa: N802 - the name http.server calls
        self.send_response(200)
        self.send_header("Content-Type", "application/atom+xml")
        self.send_header("Content-Length", str(len(Handler.body)))
        self.end_headers()
        self.wfile.write(Handler.body)


def measure(argv: list, cwd: str) -> tuple:
    """(peak resident bytes, the largest of three runs; median wall seconds)."""
    peaks, times = [], []
    for _ in range(3):
        with tempfile.NamedTemporaryFile("r") as report:
            start = time.monotonic()
            subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report.name, *map(str, argv)],
                           cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, check=True)
            times.append(time.monotonic() - start)
            peaks.append(int(report.read().split()[-1]) * 1024)
    return max(peaks), statistics.median(times)


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("--ghfeed", required=True)
    parser.add_argument("--tree", required=True)
    parser.add_argument("--counts", default="1000,10000,100000,1000000")
    parser.add_argument("--shapes", default="li,bare-li,br,p,td")
    args = parser.parse_args()
    args.ghfeed, args.tree = str(Path(args.ghfeed).resolve()), str(Path(args.tree).resolve())

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    address = f"http://127.0.0.1:{server.server_address[1]}/feed.atom"
    failed = False
    with tempfile.TemporaryDirectory() as work:
        for shape in args.shapes.split(","):
            head, element, tail = SHAPES[shape]
            for count in map(int, args.counts.split(",")):
                notes = head + element * count + tail
                Handler.body = feed(notes)
                markup = Path(work, "notes.html")
                markup.write_text(notes)
                tree, _ = measure([args.tree, markup], work)
                plain, _ = measure([args.ghfeed, "-u", address], work)
                bound = 2 * len(notes) + 32 * MIB
                for option in OPTIONS:
                    peak, seconds = measure([args.ghfeed, "-u", address, option], work)
                    added = peak - tree
                    ok = added <= bound
                    failed |= not ok
                    print(f"{shape:>2} x {count:>7} {option:<9} peak {peak / MIB:7.1f} MiB, "
                          f"tree alone {tree / MIB:7.1f}, no conversion {plain / MIB:6.1f}, "
                          f"added {added / MIB:7.1f} <= {bound / MIB:6.1f} "
                          f"{'ok' if ok else 'OVER'}; {seconds * 1000:8.1f} ms, "
                          f"{seconds * 1e9 / count:7.0f} ns per element", flush=True)
    server.shutdown()
    raise SystemExit(1 if failed else 0)


if __name__ == "__main__":
    main()
