"""The real proxies that the network matrix goes through: squid, tinyproxy, microsocks and dante,
the Debian packages that scripts/install-deps.sh installs. Each one runs as a process of its own
on a free loopback port, with a configuration written here into a temporary directory; as
`nobody` when the tests run as root, since a proxy has no business running as root; and it is
stopped by its process id. A proxy that is not installed is an error, not a reason to skip: the
suite that CI runs must go through every one of them.

Each proxy has `url()`, the address ghfeed is given, and `went_through(target, requests)`, which
says whether every request the test server got (harness `Request`s, which record where they came
from) passed through the proxy: each proxy's connections leave from a loopback address of its own
(`outgoing`), and the logs of squid, tinyproxy and dante must name `target` too ("CONNECT
host:port" or "GET absolute-URI" for the HTTP proxies, host:port for dante). microsocks logs
nothing: the address its connections come from is its record."""

from __future__ import annotations

import os
import re
import shutil
import socket
import subprocess
import tempfile
import time
from pathlib import Path
from typing import Optional

class ProxyNotInstalled(RuntimeError):
    pass


def _program(name: str, package: str) -> str:
    found = shutil.which(name) or shutil.which(name, path="/usr/sbin:/usr/bin")
    if found is None:
        raise ProxyNotInstalled(f"{name} is not installed (Debian package {package}); "
                                "scripts/install-deps.sh installs it")
    return found


def _free_port() -> int:
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def _listening(port: int) -> bool:
    try:
        socket.create_connection(("127.0.0.1", port), timeout=0.5).close()
        return True
    except OSError:
        return False


class RealProxy:
    """A proxy program run from a directory of its own; subclasses write its configuration."""

    name = ""
    scheme = ""
    outgoing = ""  # the address its connections to the servers come from
    log_file = ""  # in its directory, as its configuration names it

    def __init__(self, user: Optional[str] = None, password: Optional[str] = None):
        self.user = user
        self.password = password
        self.directory = Path(tempfile.mkdtemp(prefix=f"ghfeed-{self.name}-"))
        self._as_root = os.geteuid() == 0
        if self._as_root:
            # The proxy, run as nobody, writes its log and pid file here.
            shutil.chown(self.directory, "nobody")
        self.directory.chmod(0o755)
        self.process: Optional[subprocess.Popen] = None
        self.port = 0
        try:
            self._start()
        except BaseException:
            shutil.rmtree(self.directory, ignore_errors=True)
            raise

    def command(self) -> list:
        raise NotImplementedError

    def configure(self) -> None:
        """Writes the configuration for self.port into self.directory."""

    def log(self) -> str:
        """What the proxy wrote to its log so far."""
        path = self.directory / self.log_file
        return path.read_text(errors="replace") if self.log_file and path.exists() else ""

    def url(self, scheme: Optional[str] = None, credentials: bool = True) -> str:
        userinfo = f"{self.user}:{self.password}@" if credentials and self.user else ""
        return f"{scheme or self.scheme}://{userinfo}127.0.0.1:{self.port}"

    def went_through(self, target: str, requests: list) -> bool:
        return bool(requests) and all(r.peer == self.outgoing for r in requests) and \
            self.logged(target)

    def logged(self, target: str) -> bool:
        return target in self.log()

    def _start(self) -> None:
        # A free port can be taken by someone else before the proxy binds it: try a few.
        for _ in range(5):
            self.port = _free_port()
            self.configure()
            output = open(self.directory / "output.txt", "wb")
            unprivileged = {"user": "nobody", "group": "nogroup", "extra_groups": []}
            # setpriv (util-linux) execs the proxy with a parent-death signal, so that a test
            # killed for taking too long leaves no proxy running.
            self.process = subprocess.Popen(
                ["setpriv", "--pdeathsig", "TERM", "--", *self.command()], cwd=self.directory, stdin=subprocess.DEVNULL, stdout=output,
                stderr=subprocess.STDOUT, **(unprivileged if self._as_root else {}))
            output.close()
            deadline = time.monotonic() + 20
            while time.monotonic() < deadline and self.process.poll() is None:
                if _listening(self.port):
                    return
                time.sleep(0.05)
            self._stop()
        raise RuntimeError(f"{self.name} did not start: "
                           + (self.directory / "output.txt").read_text(errors="replace")[-2000:])

    def _stop(self) -> None:
        if self.process is not None and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(10)

    def close(self) -> None:
        self._stop()
        shutil.rmtree(self.directory, ignore_errors=True)

    def _write(self, name: str, text: str) -> Path:
        path = self.directory / name
        path.write_text(text)
        path.chmod(0o644)
        return path


class Squid(RealProxy):
    """squid as a plain forwarding proxy: no cache, no retries of its own (so that the server
    counts ghfeed's tries alone), basic authentication when given a user."""

    name = "squid"
    scheme = "http"
    outgoing = "127.0.0.3"
    log_file = "access.log"

    def command(self) -> list:
        return [_program("squid", "squid"), "-N", "-f", str(self.directory / "squid.conf")]

    def configure(self) -> None:
        d = self.directory
        # squid resolves names itself: "localhost" from a hosts file of the test's, and any
        # other name only from a server on loopback, so that nothing leaves the machine.
        self._write("hosts", "127.0.0.1 localhost\n")
        access = ["http_access allow all"]
        if self.user:
            hashed = subprocess.run(["openssl", "passwd", "-apr1", self.password], check=True,
                                    capture_output=True, text=True).stdout.strip()
            self._write("passwords", f"{self.user}:{hashed}\n")
            access = [f"auth_param basic program /usr/lib/squid/basic_ncsa_auth {d}/passwords",
                      "auth_param basic children 2 startup=1",
                      "acl known proxy_auth REQUIRED",
                      "http_access allow known", "http_access deny all"]
        self._write("squid.conf", "\n".join([
            f"http_port 127.0.0.1:{self.port}",
            *access,
            f"pid_filename {d}/squid.pid",
            f"access_log stdio:{d}/{self.log_file}",
            f"cache_log {d}/cache.log",
            "cache deny all",
            "cache_mem 8 MB",
            "memory_cache_shared off",
            f"coredump_dir {d}",
            f"hosts_file {d}/hosts",
            "dns_nameservers 127.0.0.1",
            "forward_max_tries 1",
            "server_persistent_connections off",
            "netdb_filename none",
            "pinger_enable off",
            "icp_port 0",
            "shutdown_lifetime 0 seconds",
            "visible_hostname ghfeed-test",
            "cache_effective_user nobody",
            f"tcp_outgoing_address {self.outgoing}",
            "",
        ]))


class Tinyproxy(RealProxy):
    """tinyproxy, with basic authentication when given a user, logging every request."""

    name = "tinyproxy"
    scheme = "http"
    outgoing = "127.0.0.5"
    log_file = "tinyproxy.log"

    def command(self) -> list:
        return [_program("tinyproxy", "tinyproxy"), "-d", "-c",
                str(self.directory / "tinyproxy.conf")]

    def configure(self) -> None:
        d = self.directory
        auth = [f"BasicAuth {self.user} {self.password}"] if self.user else []
        # No ConnectPort line: CONNECT may reach any port (the servers' ports are random).
        self._write("tinyproxy.conf", "\n".join([
            f"Port {self.port}", "Listen 127.0.0.1", f"Bind {self.outgoing}",
            f'LogFile "{d}/{self.log_file}"', "LogLevel Connect", f'PidFile "{d}/tinyproxy.pid"',
            "Timeout 600", "MaxClients 100", "Allow 127.0.0.1", *auth, ""]))


class Microsocks(RealProxy):
    """microsocks with a user and password."""

    name = "microsocks"
    scheme = "socks5"
    outgoing = "127.0.0.2"

    def command(self) -> list:
        command = [_program("microsocks", "microsocks"), "-i", "127.0.0.1", "-p", str(self.port),
                   "-b", self.outgoing]
        if self.user:
            command += ["-u", self.user, "-P", self.password]
        return command

    def logged(self, target: str) -> bool:
        return True


class Dante(RealProxy):
    """dante's SOCKS server, without authentication (its user method checks the system's
    accounts), logging every connection it passes."""

    name = "dante"
    scheme = "socks5h"
    outgoing = "127.0.0.4"
    log_file = "danted.log"

    def command(self) -> list:
        return [_program("danted", "dante-server"), "-f", str(self.directory / "danted.conf"),
                "-p", str(self.directory / "danted.pid")]

    def configure(self) -> None:
        self._write("danted.conf", f"""logoutput: {self.directory}/{self.log_file}
internal: 127.0.0.1 port = {self.port}
external: {self.outgoing}
clientmethod: none
socksmethod: none
user.privileged: nobody
user.unprivileged: nobody
client pass {{
  from: 127.0.0.0/8 to: 0.0.0.0/0
  log: connect disconnect error
}}
socks pass {{
  from: 127.0.0.0/8 to: 0.0.0.0/0
  command: connect
  log: connect disconnect error
}}
""")

    def logged(self, target: str) -> bool:
        # dante writes a connection it opens as "tcp/connect [: CLIENT PROXY -> OUT SERVER",
        # each address as ADDRESS.PORT; the server is on 127.0.0.1.
        port = target.rsplit(":", 1)[-1].split("/", 1)[0]
        return re.search(rf"tcp/connect \[: .* -> \S+ 127\.0\.0\.1\.{port}\b",
                         self.log()) is not None
