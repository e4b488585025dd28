"""What a run inherits or meets unattended: closed standard descriptors, a terminal that feed
text must not steer, a file-size limit, no descriptor left for a socket, and a response header
that outgrows the HTTP library."""

import json
import os
import pty
import resource
import shutil
import signal
import subprocess
import tempfile
import tty
import unittest
from pathlib import Path

from harness import (Case, RawServer, Route, TestServer, binary, case_tests, command,
                     environment, main, read_request_head)

HEADING = "=== 发布版本信息 ===\n"
ATOM = [("Content-Type", "application/atom+xml; charset=utf-8")]

# A title that would write the clipboard (OSC 52, ended by BEL), move the cursor back (CR),
# clear the screen through a C1 CSI, and reverse the text after it (RLO); a link with DEL.
HOSTILE_TITLE = ("v1\x1b]52;c;aGVsbG8=\x07 done\r\u009b2J\u202eevil\u202c\u2066x\u2069")
HOSTILE_LINK = "https://example.com/a\x7fb"
SHOWN_TITLE = "v1\\x1b]52;c;aGVsbG8=\\x07 done\\x0d\\u009b2J\\u202eevil\\u202c\\u2066x\\u2069"
SHOWN_LINK = "https://example.com/a\\x7fb"


def feed(title: str, link: str, content: str = "notes\tand tabs") -> bytes:
    """A JSON Feed of one item: JSON strings carry any control character as an escape."""
    return json.dumps({"version": "https://jsonfeed.org/version/1.1", "title": "t",
                       "items": [{"id": "1", "title": title, "url": link,
                                  "date_published": "2024-01-15T16:30:05Z",
                                  "content_text": content}]}).encode()


def block(title: str, link: str, content: str = "notes\tand tabs") -> str:
    return (f"发布版本：{title}\n发布时间：2024-01-16 00:30:05\n发布说明：{content}\n"
            f"版本链接：{link}\n\n")


COMMITS = (b'<feed xmlns="http://www.w3.org/2005/Atom">'
           + b"".join(b'<entry><title>c%d</title><link href="https://example.com/c%d"/>'
                      b"<updated>2024-01-15T16:30:05Z</updated></entry>" % (i, i)
                      for i in range(3))
           + b"</feed>")
RELEASES = feed("v1", "https://example.com/v1")  # a JSON Feed at an .atom address
COMMIT_BLOCKS = "".join(f"提交说明：c{i}\n提交时间：2024-01-16 00:30:05\n"
                        f"详细链接：https://example.com/c{i}\n\n" for i in range(3))

CASES = [
    # Without a terminal every byte goes out as the feed gave it, on standard output and in the
    # report file alike.
    Case("feed text reaches a pipe and the report file unchanged",
         ["-u", "{http}/hostile.json"],
         routes={"/hostile.json": Route(body=feed(HOSTILE_TITLE, HOSTILE_LINK))},
         stdout=HEADING + block(HOSTILE_TITLE, HOSTILE_LINK),
         files={"releases.atom": block(HOSTILE_TITLE, HOSTILE_LINK)}),
]

UnattendedCases = case_tests("UnattendedCases", CASES)


def big_header(connection) -> None:
    read_request_head(connection)
    connection.sendall(b"HTTP/1.1 200 OK\r\nX-Big: " + b"a" * 1_000_000
                       + b"\r\nContent-Length: 0\r\n\r\n")


class Runs(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = TestServer(routes={
            "/o/r/releases.atom": Route(body=RELEASES),
            "/o/r/commits.atom": Route(body=COMMITS, headers=ATOM),
            "/hostile.json": Route(body=feed(HOSTILE_TITLE, HOSTILE_LINK)),
            "/gone.atom": Route(status_line=b"HTTP/1.1 404 \x1b[2J\x1b]0;owned\x07Gone"),
        })

    @classmethod
    def tearDownClass(cls):
        cls.server.close()

    def setUp(self):
        binary()  # skips without GHFEED_BIN
        self.cwd = Path(tempfile.mkdtemp(prefix="ghfeed-unattended-"))
        self.addCleanup(shutil.rmtree, self.cwd, True)

    def url(self, path: str) -> str:
        return f"http://127.0.0.1:{self.server.http_port}{path}"

    def run_ghfeed(self, args, preexec=None, **popen) -> subprocess.CompletedProcess:
        popen.setdefault("stdin", subprocess.DEVNULL)
        popen.setdefault("capture_output", True)
        return subprocess.run(command(args), cwd=self.cwd, env=environment("UTC", {}, {}),
                              preexec_fn=preexec, timeout=120, **popen)

    def test_closed_standard_descriptors_never_take_a_report(self):
        expected = {"releases.atom": block("v1", "https://example.com/v1"),
                    "commits.atom": COMMIT_BLOCKS}
        for closed in ((1,), (0, 1, 2), (0,), (2,)):
            with self.subTest(closed=closed):
                for name in expected:
                    (self.cwd / name).unlink(missing_ok=True)

                def close_them(closed=closed):
                    for fd in closed:
                        os.close(fd)
                run = self.run_ghfeed(["-u", self.url("/o/r"), "-all", "-n", "3"],
                                      preexec=close_them, stdin=None, capture_output=False,
                                      stdout=subprocess.PIPE if 1 not in closed else None,
                                      stderr=subprocess.DEVNULL if 2 not in closed else None)
                self.assertEqual(0, run.returncode)
                for name, content in expected.items():
                    self.assertEqual(content, (self.cwd / name).read_text(), name)

    def test_a_file_size_limit_gives_the_write_message(self):
        (self.cwd / "releases.atom").write_text("old\n")

        def small_files():
            resource.setrlimit(resource.RLIMIT_FSIZE, (40, 40))
        run = self.run_ghfeed(["-u", self.url("/o/r"), "-r"], preexec=small_files)
        self.assertEqual(1, run.returncode, run)
        self.assertEqual((HEADING + block("v1", "https://example.com/v1")
                          + "写入发布版本文件时出错: write releases.atom: file too large\n").encode(),
                         run.stdout)
        self.assertEqual("old\n", (self.cwd / "releases.atom").read_text())
        self.assertEqual(["releases.atom"], os.listdir(self.cwd))

    def on_terminal(self, args) -> tuple:
        """Runs with standard output and standard error on a pseudo-terminal in raw mode (no
        line-end translation); gives (status, what the terminal received)."""
        master, slave = pty.openpty()
        tty.setraw(slave)
        process = subprocess.Popen(command(args), cwd=self.cwd, env=environment("UTC", {}, {}),
                                   stdin=subprocess.DEVNULL, stdout=slave, stderr=slave)
        os.close(slave)
        received = b""
        while True:
            try:
                piece = os.read(master, 65536)
            except OSError:  # EIO: the last writer has gone
                break
            if not piece:
                break
            received += piece
        os.close(master)
        return process.wait(timeout=60), received.decode("utf-8", "replace")

    def test_a_terminal_sees_control_characters_escaped(self):
        status, shown = self.on_terminal(["-u", self.url("/hostile.json")])
        self.assertEqual(0, status)
        self.assertEqual(HEADING + block(SHOWN_TITLE, SHOWN_LINK), shown)
        # The report file keeps the bytes as they came.
        self.assertEqual(block(HOSTILE_TITLE, HOSTILE_LINK).encode(),
                         (self.cwd / "releases.atom").read_bytes())

    def test_a_terminal_sees_server_texts_in_error_lines_escaped(self):
        status, shown = self.on_terminal(["-u", self.url("/gone.atom")])
        self.assertEqual(1, status)
        text = "http error: 404 \\x1b[2J\\x1b]0;owned\\x07Gone"
        self.assertEqual(f"{text}\n解析发布版本时出错: {self.url('/gone.atom')} {text}\n", shown)

    def test_a_response_header_too_large_for_the_http_library_says_so(self):
        server = RawServer(big_header)
        self.addCleanup(server.close)
        address = f"http://127.0.0.1:{server.port}/f.atom"
        run = self.run_ghfeed(["-u", address])
        self.assertEqual(1, run.returncode)
        self.assertEqual(f'Get "{address}": response header too large',
                         run.stdout.decode().split("\n")[0])

    def test_no_descriptor_left_for_the_socket_says_so(self):
        # Somewhere between the fewest descriptors a run can start with and a few more, the
        # socket (or the HTTP library's own pipe) is the one that finds none left; that must
        # not read as a refused connection or as memory running out.
        address = self.url("/o/r/releases.atom")
        first_lines = []
        for limit in range(3, 16):
            def few_descriptors(limit=limit):
                resource.setrlimit(resource.RLIMIT_NOFILE, (limit, limit))
            run = self.run_ghfeed(["-u", address], preexec=few_descriptors)
            first_lines.append(run.stdout.decode("utf-8", "replace").split("\n")[0])
        self.assertIn(HEADING.rstrip("\n"), first_lines, "enough descriptors: the run succeeds")
        # The words before the reason are libcurl's; the reason is the system's.
        self.assertTrue(any(line.startswith(f'Get "{address}": ')
                            and line.endswith(": too many open files") for line in first_lines),
                        first_lines)
        self.assertFalse(any("couldn't connect" in line or "out of memory" in line
                             for line in first_lines), first_lines)


if __name__ == "__main__":
    main()
