"""Serves a directory of files over loopback HTTP with the test server, for the demo of run.sh.

Usage: python3 serve.py DIRECTORY
Prints the HTTP port on the first line of standard output, then serves until it is terminated.
"""

import signal
import sys
import threading
from pathlib import Path

from harness import TestServer


def main() -> int:
    if len(sys.argv) != 2 or not Path(sys.argv[1]).is_dir():
        print("usage: serve.py DIRECTORY", file=sys.stderr)
        return 2
    server = TestServer(directory=Path(sys.argv[1]))
    stop = threading.Event()
    for number in (signal.SIGTERM, signal.SIGINT):
        signal.signal(number, lambda *_: stop.set())
    print(server.http_port, flush=True)
    stop.wait()
    server.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
