"""End-to-end harness: a loopback HTTP/HTTPS server and a driver that runs ghfeed on tables of cases.

Writing a case
--------------
A test file holds a list of `Case` values and turns it into a unittest class:

    from harness import Case, Route, case_tests, main

    CASES = [
        Case(
            "release run reports the first entry",
            routes={"/o/r/releases.atom": Route(body=ATOM_BYTES,
                                                headers=[("Content-Type", "application/atom+xml")])},
            args=["-u", "{http}/o/r", "-r"],
            stdout="=== 发布版本信息 ===\\n...",
            files={"releases.atom": "..."},
            status=0,
        ),
    ]
    FetchCases = case_tests("FetchCases", CASES)
    if __name__ == "__main__":
        main()

Every case runs the binary (env GHFEED_BIN, made absolute, with env GHFEED_RUNNER split on spaces put
before it, for example "qemu-arm -L /sysroot") in a fresh empty working directory, with a small fixed environment:
PATH, TZ (Case.tz, "UTC" unless set), SSL_CERT_FILE pointing at the test CA, plus Case.env (a value
None removes a variable). Standard input is empty.

Placeholders, replaced in args, expected texts, file contents and env values: {http} and {https} are
http://127.0.0.1:PORT and https://localhost:PORT of the case's server; {https_ip} is
https://127.0.0.1:PORT (the certificate names both); {https_wrong_host} is an HTTPS port whose
certificate names only "wrong.invalid"; {http_port} and {https_port} are the bare ports; {prog} is
the invocation name the binary gets (GHFEED_BIN); {cwd} is the working directory of the case.

What is checked: stdout, stderr (str is compared as UTF-8, bytes as they are; None skips the check),
the exit status, and `files`: path (relative to the working directory) -> expected content (str or
bytes), None for "must not exist", or ANY for "may hold anything" (a `check` looks at it). Every other file in the working directory must be as the
case's `setup` left it: none created, removed or changed. `setup(cwd)` may make directories,
files, symbolic links (for example to /dev/full). `check(test, result)` may assert anything else;
`result` holds stdout, stderr, status, cwd and `requests`, the requests the server received.

Routes: the server answers each request by the route of its exact target (path and query), else of
its path, else from the served directory (TestServer(directory=...)), else "404 Not Found". A route
is a `Route` (status, reason, headers in wire order, body, gzip, and a `fault` from FAULTS that
resets or stalls the connection instead) or a callable taking the `Request` and giving a `Route`. `redirect(location, status=302)` makes a redirect route. The server sends only
the headers a route lists, plus Content-Length (unless the route sets Content-Length or
Transfer-Encoding) and Content-Encoding for gzip. `Route(reason=None)` sends a status line with the
code alone; `Route(status_line=b"HTTP/1.1  404 Not Found")` sends any status line.

Each `Request` holds scheme, method, target, version and headers: (name, value) pairs in wire
order, names as sent, `time`, the monotonic clock reading when it arrived, and `peer`, the
address it came from.

Other loopback peers for cases that need them, each started and closed by the test class:
`RecordingProxy` (an HTTP proxy, optionally over TLS, that records what it forwards: CONNECT
targets for https and absolute-URI GETs for http; with `connect_answer` a faulty proxy that
answers CONNECT as CONNECT_ANSWERS says: fixed bytes (a refusal or garbage), a stall, or plain
HTTP in the tunnel; with `socks=True` a SOCKS5 proxy that records "CONNECT" with host:port as
the client named it, and the user and password it was given) and `RawListener` (a TCP port that
never answers, or resets every connection, counting the connections it got).
"""

from __future__ import annotations

import atexit
import dataclasses
import gzip as gzip_module
import http.server
import os
import shutil
import socket
import socketserver
import ssl
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
from pathlib import Path
from typing import Callable, Optional, Union

Text = Union[str, bytes]

ANY = object()  # in Case.files: the file may hold anything


# --------------------------------------------------------------------------------------------
# Certificates, made once per process with the openssl command.

@dataclasses.dataclass
class Certificates:
    directory: Path
    ca: Path  # the CA certificate the binary trusts (SSL_CERT_FILE)
    server_cert: Path  # for localhost and 127.0.0.1, signed by the CA
    server_key: Path
    wrong_host_cert: Path  # signed by the CA, for "wrong.invalid" only
    wrong_host_key: Path


_certificates: Optional[Certificates] = None


def _openssl(*args: str, cwd: Path) -> None:
    subprocess.run(["openssl", *args], cwd=cwd, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.PIPE)


def _make_leaf(directory: Path, name: str, common_name: str, alt_names: str) -> None:
    _openssl("req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-keyout", f"{name}.key", "-out", f"{name}.csr", "-subj", f"/CN={common_name}",
             cwd=directory)
    (directory / f"{name}.ext").write_text(
        f"subjectAltName={alt_names}\n"
        "basicConstraints=critical,CA:FALSE\n"
        "keyUsage=critical,digitalSignature,keyEncipherment\n"
        "extendedKeyUsage=serverAuth\n")
    _openssl("x509", "-req", "-in", f"{name}.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
             "-CAcreateserial", "-days", "7", "-sha256", "-extfile", f"{name}.ext",
             "-out", f"{name}.pem", cwd=directory)


def certificates() -> Certificates:
    """The test CA and server certificates, made on first use in a temporary directory."""
    global _certificates
    if _certificates is None:
        directory = Path(tempfile.mkdtemp(prefix="ghfeed-certs-"))
        atexit.register(shutil.rmtree, directory, True)
        _openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                 "-nodes", "-keyout", "ca.key", "-out", "ca.pem", "-days", "7", "-sha256",
                 "-subj", "/CN=ghfeed test CA",
                 "-addext", "basicConstraints=critical,CA:TRUE",
                 "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=directory)
        _make_leaf(directory, "server", "localhost", "DNS:localhost,IP:127.0.0.1")
        _make_leaf(directory, "wrong", "wrong.invalid", "DNS:wrong.invalid")
        _certificates = Certificates(directory, directory / "ca.pem",
                                     directory / "server.pem", directory / "server.key",
                                     directory / "wrong.pem", directory / "wrong.key")
    return _certificates


# --------------------------------------------------------------------------------------------
# The server.

@dataclasses.dataclass
class Route:
    status: int = 200
    reason: Optional[str] = "OK"  # None: the status line has the code alone
    headers: list = dataclasses.field(default_factory=list)  # (name, value) in wire order
    body: Text = b""
    gzip: bool = False  # compress the body and send Content-Encoding: gzip
    status_line: Optional[bytes] = None  # sent instead of "HTTP/1.1 STATUS REASON"
    fault: Optional[str] = None  # see FAULTS


# Route.fault: what the server does to the connection instead of answering in full.
FAULTS = {
    "reset": "resets the connection once the request is read, before any byte of the head",
    "reset_mid_body": "sends the head and half the body, then resets the connection",
    "stall": "sends nothing and holds the connection until the client or the server closes it",
}


def redirect(location: str, status: int = 302) -> Route:
    reasons = {301: "Moved Permanently", 302: "Found", 303: "See Other",
               307: "Temporary Redirect", 308: "Permanent Redirect"}
    return Route(status=status, reason=reasons.get(status, "Redirect"),
                 headers=[("Location", location)])


@dataclasses.dataclass
class Request:
    scheme: str
    method: str
    target: str
    version: str
    headers: list  # (name, value) in wire order
    time: float = dataclasses.field(default_factory=time.monotonic)
    peer: str = ""  # the address the connection came from

    def header(self, name: str) -> Optional[str]:
        """The value of the first field named `name` (any letter case), or None."""
        for key, value in self.headers:
            if key.lower() == name.lower():
                return value
        return None


RouteSpec = Union[Route, Callable[[Request], Route]]

_CONTENT_TYPES = {".atom": "application/atom+xml; charset=utf-8", ".xml": "application/xml",
                  ".rss": "application/rss+xml", ".json": "application/feed+json",
                  ".html": "text/html; charset=utf-8"}


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server: "_Listener"

    def log_message(self, format, *args):  # noqa: A002 - keep the test output quiet
        pass

    def _handle(self):
        owner = self.server.owner
        request = Request(self.server.scheme, self.command, self.path, self.request_version,
                          list(self.headers.raw_items()), peer=self.client_address[0])
        with owner.lock:
            owner.requests.append(request)
        length = int(self.headers.get("Content-Length") or 0)
        if length:
            self.rfile.read(length)
        route = owner.route_for(request)
        if callable(route):
            route = route(request)
        self._send(route)

    do_GET = do_HEAD = do_POST = do_PUT = do_DELETE = do_OPTIONS = _handle

    def _send(self, route: Route):
        body = route.body.encode() if isinstance(route.body, str) else route.body
        headers = list(route.headers)
        if route.gzip:
            body = gzip_module.compress(body)
            headers.append(("Content-Encoding", "gzip"))
        names = {name.lower() for name, _ in headers}
        if any(name.lower() == "connection" and value.lower() == "close"
               for name, value in headers):
            self.close_connection = True
        if "content-length" not in names and "transfer-encoding" not in names:
            headers.append(("Content-Length", str(len(body))))
        if route.status_line is not None:
            status_line = route.status_line
        elif route.reason is None:
            status_line = f"HTTP/1.1 {route.status}".encode()
        else:
            status_line = f"HTTP/1.1 {route.status} {route.reason}".encode()
        head = status_line + b"\r\n" + b"".join(
            f"{name}: {value}\r\n".encode("latin-1") for name, value in headers) + b"\r\n"
        if route.fault is not None:
            self._break(route.fault, head, body)
            return
        self.wfile.write(head)
        if self.command != "HEAD":
            self.wfile.write(body)
        self.wfile.flush()

    def _break(self, fault: str, head: bytes, body: bytes):
        if fault not in FAULTS:
            raise ValueError(f"unknown fault {fault!r}")
        self.close_connection = True
        if fault == "stall":
            # Ends when the client gives up (a read then sees the close) or the server closes.
            self.connection.settimeout(0.5)
            while not self.server.closed.is_set():
                try:
                    if not self.connection.recv(1):
                        return
                except (socket.timeout, ssl.SSLWantReadError):
                    continue
                except OSError:
                    return
            return
        if fault == "reset_mid_body":
            self.wfile.write(head + body[:len(body) // 2])
            self.wfile.flush()
            time.sleep(0.2)  # the client has the part before it reads the reset
        # A zero linger time makes close() send a reset instead of the orderly end; over TLS
        # no close_notify goes first, as when a middlebox cuts the connection.
        self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        self.connection.close()


class _TlsInHandlerThread:
    """For a threading socket server whose `context` may be an SSL context: the TLS handshake
    runs in the handler's thread, so a client that fails it (a wrong host name case) does not
    hold up the listener, and a client that drops the connection is no failure of the server."""

    context: Optional[ssl.SSLContext] = None

    def get_request(self):
        sock, address = super().get_request()
        if self.context is not None:
            sock = self.context.wrap_socket(sock, server_side=True, do_handshake_on_connect=False)
        return sock, address

    def finish_request(self, request, client_address):
        if isinstance(request, ssl.SSLSocket):
            try:
                request.do_handshake()
            except (ssl.SSLError, OSError):
                return
        super().finish_request(request, client_address)

    def handle_error(self, request, client_address):
        pass


class _Listener(_TlsInHandlerThread, socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, owner: "TestServer", scheme: str, context: Optional[ssl.SSLContext]):
        self.owner = owner
        self.scheme = scheme
        self.context = context
        self.closed = threading.Event()  # set by close(): stalled handlers end
        super().__init__(("127.0.0.1", 0), _Handler)

    def server_bind(self):
        # HTTPServer.server_bind would look the host name up; loopback needs no lookup.
        socketserver.TCPServer.server_bind(self)
        self.server_name, self.server_port = self.server_address[:2]


class TestServer:
    """HTTP on 127.0.0.1, HTTPS for localhost/127.0.0.1, and HTTPS with a wrong-host certificate,
    each on a free port, served from threads until close()."""

    def __init__(self, routes: Optional[dict] = None, directory: Optional[Path] = None):
        self.routes: dict = dict(routes or {})
        self.directory = Path(directory).resolve() if directory else None
        self.requests: list = []
        self.lock = threading.Lock()
        certs = certificates()
        self._listeners = [_Listener(self, "http", None),
                           _Listener(self, "https", self._context(certs.server_cert,
                                                                  certs.server_key)),
                           _Listener(self, "https", self._context(certs.wrong_host_cert,
                                                                  certs.wrong_host_key))]
        self._threads = [threading.Thread(target=listener.serve_forever, daemon=True)
                         for listener in self._listeners]
        for thread in self._threads:
            thread.start()

    @staticmethod
    def _context(cert: Path, key: Path) -> ssl.SSLContext:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        return context

    @property
    def http_port(self) -> int:
        return self._listeners[0].server_address[1]

    @property
    def https_port(self) -> int:
        return self._listeners[1].server_address[1]

    @property
    def wrong_host_port(self) -> int:
        return self._listeners[2].server_address[1]

    def placeholders(self) -> dict:
        return {"{http}": f"http://127.0.0.1:{self.http_port}",
                "{https}": f"https://localhost:{self.https_port}",
                "{https_ip}": f"https://127.0.0.1:{self.https_port}",
                "{https_wrong_host}": f"https://localhost:{self.wrong_host_port}",
                "{http_port}": str(self.http_port), "{https_port}": str(self.https_port)}

    def reset(self, routes: Optional[dict] = None) -> None:
        with self.lock:
            self.routes = dict(routes or {})
            self.requests = []

    def route_for(self, request: Request) -> RouteSpec:
        path = request.target.split("?", 1)[0]
        for key in (request.target, path):
            if key in self.routes:
                return self.routes[key]
        if self.directory is not None:
            file = self._served_file(path)
            if file is not None:
                content_type = _CONTENT_TYPES.get(file.suffix, "application/octet-stream")
                return Route(headers=[("Content-Type", content_type)], body=file.read_bytes())
        return Route(status=404, reason="Not Found",
                     headers=[("Content-Type", "text/plain; charset=utf-8")],
                     body=b"404 page not found\n")

    def _served_file(self, path: str) -> Optional[Path]:
        from urllib.parse import unquote
        candidate = (self.directory / unquote(path).lstrip("/")).resolve()
        # Nothing outside the served directory, whatever ".." or links the path holds.
        if candidate != self.directory and self.directory not in candidate.parents:
            return None
        return candidate if candidate.is_file() else None

    def close(self) -> None:
        for listener in self._listeners:
            listener.closed.set()
            listener.shutdown()
            listener.server_close()


class RawServer:
    """A TCP listener on 127.0.0.1 whose connections get `handle(connection)` in a thread of
    their own: for servers that stall, drip, reset or never answer. `accepting=False` makes a
    listener whose backlog is full, so that a connection to it is never established."""

    def __init__(self, handle: Optional[Callable[[socket.socket], None]] = None,
                 accepting: bool = True):
        self.handle = handle
        self._listener = socket.socket()
        self._listener.bind(("127.0.0.1", 0))
        self._stop = threading.Event()
        self._fillers = []
        if accepting:
            self._listener.listen(16)
            threading.Thread(target=self._serve, daemon=True).start()
        else:
            self._listener.listen(0)
            # Connections that nobody accepts fill the queue; the kernel then drops new SYNs.
            for _ in range(8):
                filler = socket.socket()
                filler.setblocking(False)
                try:
                    filler.connect(("127.0.0.1", self.port))
                except BlockingIOError:
                    pass
                self._fillers.append(filler)

    @property
    def port(self) -> int:
        return self._listener.getsockname()[1]

    def stopped(self, seconds: float) -> bool:
        """Waits up to `seconds`; true once the server is closed (handlers end their loops)."""
        return self._stop.wait(seconds)

    def _serve(self):
        while not self._stop.is_set():
            try:
                connection, _ = self._listener.accept()
            except OSError:
                return
            threading.Thread(target=self._run, args=(connection,), daemon=True).start()

    def _run(self, connection: socket.socket):
        try:
            self.handle(connection)
        except OSError:
            pass  # the client went away
        finally:
            connection.close()

    def close(self) -> None:
        self._stop.set()
        self._listener.close()
        for filler in self._fillers:
            filler.close()


def read_request_head(connection: socket.socket) -> bytes:
    """Reads up to the empty line that ends a request head."""
    data = b""
    while b"\r\n\r\n" not in data:
        piece = connection.recv(65536)
        if not piece:
            break
        data += piece
    return data


# --------------------------------------------------------------------------------------------
# A recording proxy and raw listeners.

@dataclasses.dataclass
class ProxiedRequest:
    method: str  # "CONNECT" or the method of an absolute-URI request
    target: str  # host:port for CONNECT, the absolute URI otherwise
    headers: list  # (name, value) in wire order, names as sent


def _pipe(source: socket.socket, sink: socket.socket) -> None:
    try:
        while True:
            data = source.recv(65536)
            if not data:
                break
            sink.sendall(data)
    except OSError:
        pass
    finally:
        for end in (source, sink):
            try:
                end.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


def _connect_loopback(host: str, port: int) -> socket.socket:
    """The proxy's upstream connection. The servers it reaches listen on 127.0.0.1, and
    "localhost" is that address without asking the resolver: a fresh Debian root made by
    debootstrap has no /etc/hosts, and there the name would not resolve."""
    return socket.create_connection(("127.0.0.1" if host == "localhost" else host, port))


class _ProxyHandler(socketserver.StreamRequestHandler):
    server: "_ProxyListener"

    def handle(self):
        if self.server.owner.socks:
            self._socks5()
            return
        line = self.rfile.readline(65537).decode("latin-1").rstrip("\r\n")
        parts = line.split(" ")
        if len(parts) != 3:
            return
        method, target, _version = parts
        headers = []
        while True:
            field = self.rfile.readline(65537).decode("latin-1").rstrip("\r\n")
            if not field:
                break
            name, _, value = field.partition(":")
            headers.append((name, value.strip()))
        owner = self.server.owner
        with owner.lock:
            owner.requests.append(ProxiedRequest(method, target, headers))
        if method == "CONNECT" and owner.connect_answer is not None:
            self._misbehave(owner.connect_answer)
            return
        if method == "CONNECT":
            host, _, port = target.rpartition(":")
            try:
                upstream = _connect_loopback(host.strip("[]"), int(port))
            except OSError:
                self.wfile.write(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n")
                return
            self.wfile.write(b"HTTP/1.1 200 Connection established\r\n\r\n")
            self.wfile.flush()
            back = threading.Thread(target=_pipe, args=(upstream, self.connection), daemon=True)
            back.start()
            _pipe(self.connection, upstream)
            back.join(30)
            upstream.close()
            return
        from urllib.parse import urlsplit
        parsed = urlsplit(target)
        path = parsed.path or "/"
        if parsed.query:
            path += "?" + parsed.query
        kept = [(name, value) for name, value in headers
                if not name.lower().startswith("proxy-") and name.lower() != "connection"]
        request = f"{method} {path} HTTP/1.1\r\n" + "".join(
            f"{name}: {value}\r\n" for name, value in kept) + "Connection: close\r\n\r\n"
        try:
            upstream = _connect_loopback(parsed.hostname, parsed.port or 80)
        except OSError:
            self.wfile.write(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n")
            return
        upstream.sendall(request.encode("latin-1"))
        _pipe(upstream, self.connection)
        upstream.close()


    def _misbehave(self, answer: Union[str, bytes]):
        """The answer of a faulty proxy to CONNECT (see CONNECT_ANSWERS)."""
        if answer == "stall":
            self.server.closed.wait(60)
            return
        if answer == "plain":
            # It says the tunnel is open, then answers the client's TLS hello in plain HTTP.
            self.wfile.write(b"HTTP/1.1 200 Connection established\r\n\r\n")
            self.wfile.flush()
            self.connection.recv(65536)
            self.wfile.write(b"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok")
            self.wfile.flush()
            self.server.closed.wait(5)
            return
        self.wfile.write(answer)
        self.wfile.flush()

    def _socks5(self):
        """RFC 1928 CONNECT, with no authentication or RFC 1929 user and password."""
        read = self.rfile.read
        version, count = read(2)
        methods = read(count)
        if version != 5:
            return
        credentials = None
        if 2 in methods:
            self.wfile.write(b"\x05\x02")
            self.wfile.flush()
            read(1)
            user = read(read(1)[0]).decode("latin-1")
            password = read(read(1)[0]).decode("latin-1")
            credentials = (user, password)
            self.wfile.write(b"\x01\x00")
        else:
            self.wfile.write(b"\x05\x00")
        self.wfile.flush()
        _, command, _, kind = read(4)
        if kind == 1:
            host = socket.inet_ntoa(read(4))
        elif kind == 3:
            host = read(read(1)[0]).decode("latin-1")
        else:
            host = socket.inet_ntop(socket.AF_INET6, read(16))
        port = struct.unpack("!H", read(2))[0]
        owner = self.server.owner
        headers = [("Credentials", f"{credentials[0]}:{credentials[1]}")] if credentials else []
        with owner.lock:
            owner.requests.append(ProxiedRequest("CONNECT", f"{host}:{port}", headers))
        try:
            upstream = _connect_loopback(host, port)
        except OSError:
            self.wfile.write(b"\x05\x05\x00\x01" + bytes(6))
            return
        self.wfile.write(b"\x05\x00\x00\x01" + bytes(6))
        self.wfile.flush()
        back = threading.Thread(target=_pipe, args=(upstream, self.connection), daemon=True)
        back.start()
        _pipe(self.connection, upstream)
        back.join(30)
        upstream.close()


class _ProxyListener(_TlsInHandlerThread, socketserver.ThreadingMixIn, socketserver.TCPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, owner: "RecordingProxy", context: Optional[ssl.SSLContext]):
        self.owner = owner
        self.context = context
        self.closed = threading.Event()  # set by close(): stalled handlers end
        super().__init__(("127.0.0.1", 0), _ProxyHandler)


# RecordingProxy(connect_answer=...): how a faulty proxy answers CONNECT instead of tunnelling.
CONNECT_ANSWERS = {
    "stall": "reads the request and never answers",
    "plain": "answers 200 Connection established, then plain HTTP instead of the server's TLS",
    b"...": "bytes: sent as the whole answer (a refusal such as 403, 407 or 502, or garbage)",
}


class RecordingProxy:
    """An HTTP proxy on 127.0.0.1 (over TLS with the localhost certificate when `tls`) that
    tunnels CONNECT and forwards absolute-URI requests, recording each in `requests`. With
    `connect_answer` it answers every CONNECT as CONNECT_ANSWERS says instead."""

    def __init__(self, tls: bool = False, socks: bool = False,
                 connect_answer: Union[bytes, str, None] = None):
        self.socks = socks
        self.connect_answer = connect_answer
        self.requests: list = []
        self.lock = threading.Lock()
        context = None
        if tls:
            certs = certificates()
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(certs.server_cert, certs.server_key)
        self._listener = _ProxyListener(self, context)
        threading.Thread(target=self._listener.serve_forever, daemon=True).start()

    @property
    def port(self) -> int:
        return self._listener.server_address[1]

    def reset(self) -> None:
        with self.lock:
            self.requests = []

    def taken(self) -> list:
        with self.lock:
            return list(self.requests)

    def close(self) -> None:
        self._listener.closed.set()
        self._listener.shutdown()
        self._listener.server_close()


class RawListener:
    """A TCP port on 127.0.0.1 that accepts connections and then either holds them open without
    a byte (mode "silent"), resets them at once (mode "reset") or resets them once the client
    has sent its first bytes (mode "reset_after_hello": inside a TLS handshake), counting them."""

    def __init__(self, mode: str):
        self.mode = mode
        self.connections = 0
        self._held: list = []
        self._lock = threading.Lock()
        self._socket = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self._socket.bind(("127.0.0.1", 0))
        self._socket.listen(16)
        self._closed = False
        threading.Thread(target=self._accept, daemon=True).start()

    @property
    def port(self) -> int:
        return self._socket.getsockname()[1]

    def _accept(self):
        while not self._closed:
            try:
                connection, _ = self._socket.accept()
            except OSError:
                return
            with self._lock:
                self.connections += 1
            if self.mode in ("reset", "reset_after_hello"):
                if self.mode == "reset_after_hello":
                    connection.settimeout(10)
                    try:
                        connection.recv(65536)  # a TLS ClientHello, or a request head
                    except OSError:
                        pass
                connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                connection.close()
            else:
                self._held.append(connection)

    def count(self) -> int:
        with self._lock:
            return self.connections

    def reset_count(self) -> None:
        with self._lock:
            self.connections = 0

    def close(self) -> None:
        self._closed = True
        for connection in self._held:
            connection.close()
        self._socket.close()


_HELD_PORTS = []


def unused_port() -> int:
    """A loopback port where nothing listens (connections to it are refused). The port stays
    bound, without listening, for the life of the process: a port merely closed again may be
    handed to the next server that binds port 0, which would then answer in its place."""
    holder = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    holder.bind(("127.0.0.1", 0))
    _HELD_PORTS.append(holder)
    return holder.getsockname()[1]


# --------------------------------------------------------------------------------------------
# Cases and the driver.

@dataclasses.dataclass
class Case:
    name: str
    args: list
    stdout: Optional[Text] = None
    stderr: Optional[Text] = ""
    status: int = 0
    files: dict = dataclasses.field(default_factory=dict)  # path -> Text, or None: must not exist
    routes: dict = dataclasses.field(default_factory=dict)
    tz: str = "UTC"
    env: dict = dataclasses.field(default_factory=dict)
    setup: Optional[Callable[[Path], None]] = None
    check: Optional[Callable[[unittest.TestCase, "CaseResult"], None]] = None
    needs_root: bool = False  # it makes files of another user: skipped when not run as root


@dataclasses.dataclass
class CaseResult:
    stdout: bytes
    stderr: bytes
    status: int
    cwd: Path
    requests: list


def binary() -> str:
    """GHFEED_BIN as an absolute path: cases run in their own working directories, so a path
    relative to where the tests were started (GHFEED_BIN=build/ghfeed) would not be found there.
    A bare name is looked up in PATH."""
    path = os.environ.get("GHFEED_BIN")
    if not path:
        raise unittest.SkipTest("GHFEED_BIN is not set")
    if os.sep not in path:
        found = shutil.which(path)
        if found is None:
            raise FileNotFoundError(f"GHFEED_BIN={path}: no such program in PATH")
        path = found
    return os.path.abspath(path)


def command(args: list) -> list:
    """The command line that runs the binary: GHFEED_RUNNER's words, GHFEED_BIN, then args."""
    runner = os.environ.get("GHFEED_RUNNER", "").split()
    return [*runner, binary(), *args]


_PASSED_THROUGH = ("PATH", "LD_LIBRARY_PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS",
                   "QEMU_LD_PREFIX")


def environment(tz: str, extra: dict, placeholders: dict) -> dict:
    env = {name: os.environ[name] for name in _PASSED_THROUGH if name in os.environ}
    env["TZ"] = tz
    env["SSL_CERT_FILE"] = str(certificates().ca)
    for name, value in extra.items():
        if value is None:
            env.pop(name, None)
        else:
            env[name] = fill(value, placeholders)
    return env


def fill(text: Text, placeholders: dict) -> Text:
    for key, value in placeholders.items():
        if isinstance(text, bytes):
            text = text.replace(key.encode(), value.encode())
        else:
            text = text.replace(key, value)
    return text


def as_bytes(text: Text) -> bytes:
    return text.encode() if isinstance(text, str) else text


def snapshot(root: Path) -> dict:
    """Every entry under `root`, links not followed: relative path -> (kind, content)."""
    entries = {}
    for directory, subdirectories, names in os.walk(root):
        for name in subdirectories + names:
            path = Path(directory) / name
            relative = str(path.relative_to(root))
            if path.is_symlink():
                entries[relative] = ("link", os.readlink(path))
            elif path.is_dir():
                entries[relative] = ("dir", None)
            elif not path.is_file():
                entries[relative] = ("special", path.lstat().st_mode)  # a FIFO: never read
            else:
                try:
                    entries[relative] = ("file", path.read_bytes())
                except OSError as error:
                    entries[relative] = ("unreadable", str(error))
    return entries


# Whether the binary reads the test-only settings GHFEED_TEST_*: ctest says so through
# GHFEED_TEST_HOOKS, 1 or 0 (a build without them skips the cases that need them).
TEST_HOOKS = os.environ.get("GHFEED_TEST_HOOKS", "1") != "0"


def run_case(test: unittest.TestCase, server: TestServer, case: Case) -> CaseResult:
    if case.needs_root and os.geteuid() != 0:
        test.skipTest("needs root to make files of another user")
    if not TEST_HOOKS and any(name.startswith("GHFEED_TEST_") for name in case.env):
        test.skipTest("the binary is built without GHFEED_TEST_HOOKS")
    server.reset(case.routes)
    cwd = Path(tempfile.mkdtemp(prefix="ghfeed-case-"))
    try:
        placeholders = dict(server.placeholders(), **{"{prog}": binary(), "{cwd}": str(cwd)})
        if case.setup:
            case.setup(cwd)
        before = snapshot(cwd)
        completed = subprocess.run(command([fill(arg, placeholders) for arg in case.args]),
                                   cwd=cwd, env=environment(case.tz, case.env, placeholders),
                                   stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
        with server.lock:
            requests = list(server.requests)
        result = CaseResult(completed.stdout, completed.stderr, completed.returncode, cwd,
                            requests)
        if case.stdout is not None:
            test.assertEqual(as_bytes(fill(case.stdout, placeholders)).decode("utf-8", "replace"),
                             completed.stdout.decode("utf-8", "replace"), "standard output")
            test.assertEqual(as_bytes(fill(case.stdout, placeholders)), completed.stdout,
                             "standard output bytes")
        if case.stderr is not None:
            test.assertEqual(as_bytes(fill(case.stderr, placeholders)).decode("utf-8", "replace"),
                             completed.stderr.decode("utf-8", "replace"), "standard error")
            test.assertEqual(as_bytes(fill(case.stderr, placeholders)), completed.stderr,
                             "standard error bytes")
        test.assertEqual(case.status, completed.returncode, "exit status")

        after = snapshot(cwd)
        for relative, expected in case.files.items():
            path = cwd / relative
            if expected is ANY:
                continue
            if expected is None:
                test.assertFalse(path.exists() or path.is_symlink(), f"{relative} must not exist")
            else:
                test.assertTrue(path.is_file(), f"{relative} must exist")
                test.assertEqual(as_bytes(fill(expected, placeholders)), path.read_bytes(),
                                 f"content of {relative}")
        mentioned = {str(Path(relative)) for relative in case.files}
        untouched_before = {k: v for k, v in before.items() if k not in mentioned}
        untouched_after = {k: v for k, v in after.items() if k not in mentioned}
        test.assertEqual(untouched_before, untouched_after,
                         "files the case does not name must stay as they were")
        if case.check:
            case.check(test, result)
        return result
    finally:
        shutil.rmtree(cwd, ignore_errors=True)


def _method_name(index: int, name: str) -> str:
    words = "".join(c if c.isascii() and c.isalnum() else "_" for c in name.lower())
    return f"test_{index:03d}_{words.strip('_')}"


def case_tests(class_name: str, cases: list, directory: Optional[Path] = None) -> type:
    """A unittest.TestCase class with one test per case, sharing one server for the class."""

    def set_up_class(cls):
        cls.server = TestServer(directory=directory)

    def tear_down_class(cls):
        cls.server.close()

    namespace = {"__module__": sys._getframe(1).f_globals.get("__name__", __name__),
                 "setUpClass": classmethod(set_up_class),
                 "tearDownClass": classmethod(tear_down_class)}
    for index, case in enumerate(cases):
        def test(self, case=case):
            run_case(self, self.server, case)
        test.__doc__ = case.name
        namespace[_method_name(index, case.name)] = test
    return type(class_name, (unittest.TestCase,), namespace)


def main() -> None:
    unittest.main(module="__main__", verbosity=2)


if __name__ == "__main__":
    sys.exit("harness.py is a library; run a test_*.py file or serve.py")
