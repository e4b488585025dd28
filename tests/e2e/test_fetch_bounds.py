"""Every fetch ends: servers that never accept, never answer, never start TLS, send headers and
stall, drip a byte now and then, or never stop sending; and bodies past the size limit, gzip
bombs included. The deadlines are shortened through the test-only setting GHFEED_TEST_LIMITS
(it can only shorten them); what is checked is the cause, never how long a run took."""

import os
import shutil
import socket
import subprocess
import tempfile
import time
import unittest
import zlib
from pathlib import Path

from harness import (TEST_HOOKS, RawServer, Route, TestServer, binary, command, environment,
                     main, read_request_head)

SCALE = float(os.environ.get("GHFEED_HOSTILE_SCALE", "1"))
MIB = 1 << 20
LIMIT = 256 * MIB
ATOM = b'<feed xmlns="http://www.w3.org/2005/Atom"></feed>'


def silent(connection: socket.socket) -> None:
    """Accepts and never answers (nor reads)."""
    time.sleep(3600)


def headers_then_stall(connection: socket.socket) -> None:
    read_request_head(connection)
    connection.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n<feed")
    time.sleep(3600)


def drip(connection: socket.socket) -> None:
    """A byte every 0.3 s: far below 100 bytes/s on any machine."""
    read_request_head(connection)
    connection.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n")
    while True:
        connection.sendall(b" ")
        time.sleep(0.3)


def steady_but_endless(connection: socket.socket) -> None:
    """2,000 bytes/s, well above the low-speed bound, of a body that never ends."""
    read_request_head(connection)
    connection.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 100000000\r\n\r\n")
    while True:
        connection.sendall(b" " * 100)
        time.sleep(0.05)


def reset(connection: socket.socket) -> None:
    """Reads the request, then resets the connection."""
    read_request_head(connection)
    connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")


def endless_chunks(connection: socket.socket) -> None:
    """A chunked body of spaces that never ends, as fast as the client takes it."""
    read_request_head(connection)
    connection.sendall(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n")
    chunk = b"%x\r\n" % MIB + b" " * MIB + b"\r\n"
    while True:
        connection.sendall(chunk)


def gzip_of(head: bytes, filler: bytes, decoded_size: int) -> bytes:
    """`head`, then `filler` up to `decoded_size` bytes, gzip-coded a mebibyte at a time: the
    test never holds the decoded body (a child's peak memory counts what its parent held)."""
    compressor = zlib.compressobj(9, zlib.DEFLATED, 16 + zlib.MAX_WBITS)
    parts = [compressor.compress(head)]
    left = decoded_size - len(head)
    block = filler * MIB
    while left > 0:
        parts.append(compressor.compress(block[:min(left, MIB)]))
        left -= MIB
    parts.append(compressor.flush())
    return b"".join(parts)


def gzip_bomb(decoded_size: int) -> bytes:
    """Zeros that decode to `decoded_size` bytes, about a thousandth of that compressed."""
    return gzip_of(b"", b"\0", decoded_size)


class Bounds(unittest.TestCase):
    def setUp(self):
        binary()  # skips without GHFEED_BIN
        self.cwd = Path(tempfile.mkdtemp(prefix="ghfeed-bounds-"))
        self.addCleanup(shutil.rmtree, self.cwd, True)

    def run_ghfeed(self, address: str, limits: str = "") -> tuple:
        """Runs a release run of `address`; gives (status, stdout lines, peak memory in KiB)."""
        if limits and not TEST_HOOKS:
            self.skipTest("the binary is built without GHFEED_TEST_HOOKS")
        env = environment("UTC", {"GHFEED_TEST_LIMITS": limits} if limits else {}, {})
        process = subprocess.Popen(command(["-u", address]), cwd=self.cwd, env=env,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL)
        out = process.stdout.read()
        process.stdout.close()
        # wait4 rather than wait, for the run's own peak memory.
        _, wait_status, usage = os.wait4(process.pid, 0)
        process.returncode = os.waitstatus_to_exitcode(wait_status)
        return process.returncode, out.decode("utf-8", "replace").split("\n"), usage

    def assert_fails_with(self, address: str, cause: str, limits: str = "") -> None:
        status, lines, _ = self.run_ghfeed(address, limits)
        self.assertEqual(1, status, lines)
        self.assertEqual([f'Get "{address}": {cause}',
                          f'解析发布版本时出错: {address} Get "{address}": {cause}', ""], lines)
        self.assertEqual([], os.listdir(self.cwd), "no report file is touched")

    def serve(self, handle=None, accepting=True) -> RawServer:
        server = RawServer(handle, accepting=accepting)
        self.addCleanup(server.close)
        return server

    def test_each_deadline_names_its_cause(self):
        never_accepts = self.serve(accepting=False)
        cases = [
            ("a connection never established", f"http://127.0.0.1:{never_accepts.port}/f.atom",
             "timeout: no connection within 500 ms"),
            ("TLS never started", f"https://127.0.0.1:{self.serve(silent).port}/f.atom",
             "timeout: no connection within 500 ms"),
            ("accepted and never answered", f"http://127.0.0.1:{self.serve(silent).port}/f.atom",
             "timeout: less than 100 bytes/s for 1 s"),
            ("headers, then silence",
             f"http://127.0.0.1:{self.serve(headers_then_stall).port}/f.atom",
             "timeout: less than 100 bytes/s for 1 s"),
            ("a byte now and then", f"http://127.0.0.1:{self.serve(drip).port}/f.atom",
             "timeout: less than 100 bytes/s for 1 s"),
        ]
        for name, address, cause in cases:
            with self.subTest(name):
                self.assert_fails_with(address, cause, "connect_ms=500,low_speed_seconds=1")

    def test_the_whole_fetch_has_a_deadline(self):
        server = self.serve(steady_but_endless)
        self.assert_fails_with(f"http://127.0.0.1:{server.port}/f.atom",
                               "timeout: fetch not done within 2 s", "fetch_ms=2000")

    def test_the_fetch_deadline_spans_redirects(self):
        # Each hop is quick; the redirects go round until the whole fetch's time is up.
        server = TestServer()
        self.addCleanup(server.close)

        def slow_loop(request):
            time.sleep(0.4)
            return Route(status=302, reason="Found", headers=[("Location", "/loop")])
        server.reset({"/loop": slow_loop})
        address = f"http://127.0.0.1:{server.http_port}/loop"
        status, lines, _ = self.run_ghfeed(address, "fetch_ms=1500")
        self.assertEqual(1, status)
        self.assertEqual(f'Get "{address}": timeout: fetch not done within 1.5 s', lines[0])

    def test_a_setting_that_would_lengthen_a_bound_is_ignored(self):
        server = self.serve(silent)
        address = f"http://127.0.0.1:{server.port}/f.atom"
        # A huge connect time and a zero low-speed time change nothing: the low-speed bound of
        # 1 s still ends the run.
        self.assert_fails_with(address, "timeout: less than 100 bytes/s for 1 s",
                               "connect_ms=999999999,low_speed_seconds=1,fetch_ms=0")

    def test_a_reset_connection_is_a_fetch_failure(self):
        server = self.serve(reset)
        address = f"http://127.0.0.1:{server.port}/f.atom"
        status, lines, _ = self.run_ghfeed(address)
        self.assertEqual(1, status)
        self.assertTrue(lines[0].startswith(f'Get "{address}": '), lines)

    def test_bodies_past_the_limit_fail_while_they_are_read(self):
        server = TestServer()
        self.addCleanup(server.close)
        # Twice a whole number of MiB, so the scaled-down limit is still shown in MiB.
        bomb_size = 2 * (int(LIMIT * max(SCALE, 0.1)) // MIB) * MIB
        limits = "" if SCALE >= 1 else f"max_body_bytes={bomb_size // 2}"
        limit_text = "256 MiB" if SCALE >= 1 else f"{bomb_size // 2 // MIB} MiB"
        server.reset({
            "/bomb.atom": Route(body=gzip_bomb(bomb_size),
                                headers=[("Content-Encoding", "gzip")]),
            "/announced.atom": Route(headers=[("Content-Length", str(LIMIT + 1))], body=ATOM),
            "/at-limit.atom": Route(body=gzip_of(ATOM, b" ", LIMIT),
                                    headers=[("Content-Encoding", "gzip")]),
        })
        endless = self.serve(endless_chunks)
        http = f"http://127.0.0.1:{server.http_port}"
        cases = [
            ("a gzip bomb", f"{http}/bomb.atom"),
            ("a Content-Length past the limit", f"{http}/announced.atom"),
            ("an endless chunked body", f"http://127.0.0.1:{endless.port}/f.atom"),
        ]
        for name, address in cases:
            with self.subTest(name):
                if name == "a Content-Length past the limit":
                    status, lines, _ = self.run_ghfeed(address)
                    cause = "response body larger than 256 MiB"
                else:
                    status, lines, usage = self.run_ghfeed(address, limits)
                    cause = f"response body larger than {limit_text}"
                    if SCALE >= 1:
                        # The body is never held twice: the limit plus a little.
                        self.assertLess(usage.ru_maxrss * 1024, LIMIT + 64 * MIB)
                self.assertEqual(1, status, lines)
                self.assertEqual(f'Get "{address}": {cause}', lines[0])
        if SCALE >= 1:
            # A body of exactly the limit is read (and is an empty feed).
            status, lines, _ = self.run_ghfeed(f"{http}/at-limit.atom")
            self.assertEqual((0, ["=== 发布版本信息 ===", ""]), (status, lines))


if __name__ == "__main__":
    main()
