"""The real proxies that the network matrix goes through: squid, tinyproxy, microsocks and dante,
the Debian packages that scripts/install-deps.sh installs. Each one runs as a process of its own
on a free loopback port, with a configuration written here into a temporary directory; as
`nobody` when the tests run as root, since a proxy has no business running as root; and it is
stopped by its process id. A proxy that is not installed is an error, not a reason to skip: the
suite that CI runs must go through every one of them that the system's Debian release has.

Each proxy has `url()`, the address ghfeed is given, and `went_through(target, requests)`, which
says whether every request the test server got (harness `Request`s, which record where they came
from) passed through the proxy: each proxy's connections leave from a loopback address of its own
(`outgoing`), and the logs of squid, tinyproxy and dante must name `target` too ("CONNECT
host:port" or "GET absolute-URI" for the HTTP proxies, host:port for dante). microsocks logs
nothing: the address its connections come from is its record.

A proxy whose package this Debian release does not have at all (dante-server, not in Debian 13)
raises NotInThisSuite, which the tests show as such; one that the release has and that is not
installed raises ProxyNotInstalled, a failure."""

from __future__ import annotations

import os
import pwd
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


class NotInThisSuite(ProxyNotInstalled):
    """The proxy's package is not in this Debian release at all (dante-server is in Debian 12,
    not in 13): scripts/install-deps.sh cannot install it, and the tests show the proxy's cases
    as not run."""


def _debian_has(package: str) -> Optional[bool]:
    """Whether apt's package lists know package; None when they cannot tell (no apt, or no
    lists: `apt-get update` never ran)."""
    if shutil.which("apt-cache") is None:
        return None
    if subprocess.run(["apt-cache", "show", "--no-all-versions", package],
                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0:
        return True
    lists = Path("/var/lib/apt/lists")
    return False if any(lists.glob("*_Packages*")) else None


def _release() -> str:
    try:
        fields = dict(line.split("=", 1) for line in
                      Path("/etc/os-release").read_text().splitlines() if "=" in line)
        return fields.get("PRETTY_NAME", "").strip('"') or "this system"
    except OSError:
        return "this system"


def _program(names: tuple, package: str) -> str:
    for name in names:
        found = shutil.which(name) or shutil.which(name, path="/usr/sbin:/usr/bin")
        if found is not None:
            return found
    if _debian_has(package) is False:
        raise NotInThisSuite(f"not in this Debian suite: {_release()} has no package {package}")
    raise ProxyNotInstalled(f"{' or '.join(names)} is not installed (Debian package {package}); "
                            "scripts/install-deps.sh installs it")


def _free_port() -> int:
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def _writable(path: str, credentials: dict) -> bool:
    """Whether the user of `credentials` (Popen's user, group, extra_groups; {} for this
    process's own) may create files in path."""
    return subprocess.run(["test", "-w", path], **credentials).returncode == 0


def _with_own_shared_memory(command: list) -> list:
    """command, started by root, run as nobody in a mount namespace of its own whose /dev/shm
    is a new, empty tmpfs that anyone may write. A chroot that binds the machine's /dev with
    `mount --bind /dev` has the bare /dev/shm directory of devtmpfs, which only root may write,
    not the tmpfs that the machine mounts there. The mount that holds /dev/shm is made private
    first, so that the new mount reaches no other process; it goes when the proxy ends. (Not
    unshare's own --propagation private: it changes "/", which in a chroot is no mount.)"""
    own = ('holder=$(findmnt -n -o TARGET -T /dev/shm) && mount --make-rprivate "$holder" && '
           'mount -t tmpfs -o mode=1777,size=64m ghfeed-shm /dev/shm && exec "$@"')
    return ["unshare", "--mount", "--propagation", "unchanged", "--", "sh", "-c", own, "own-shm",
            "setpriv", "--reuid", "nobody", "--regid", "nogroup", "--clear-groups", "--",
            *command]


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
    complaints: tuple = ()  # the files in its directory where it says why it stopped
    needs_shared_memory = False  # it creates POSIX shared memory (in /dev/shm) to start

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
        unprivileged = {"user": "nobody", "group": "nogroup", "extra_groups": []}
        own_shared_memory = self._as_root and self.needs_shared_memory and \
            not _writable("/dev/shm", unprivileged)
        if own_shared_memory:
            unprivileged = {}  # it becomes nobody itself, once it has mounted
        # A free port can be taken by someone else before the proxy binds it: try a few.
        for _ in range(5):
            self.port = _free_port()
            self.configure()
            for name in self.complaints:  # so that they tell of this try alone
                (self.directory / name).unlink(missing_ok=True)
            # setpriv (util-linux) execs the proxy with a parent-death signal, so that a test
            # killed for taking too long leaves no proxy running.
            command = ["setpriv", "--pdeathsig", "TERM", "--", *self.command()]
            if own_shared_memory:
                command = _with_own_shared_memory(command)
            output = open(self.directory / "output.txt", "wb")
            self.process = subprocess.Popen(
                command, cwd=self.directory,
                stdin=subprocess.DEVNULL, stdout=output, stderr=subprocess.STDOUT,
                **(unprivileged if self._as_root else {}))
            output.close()
            deadline = time.monotonic() + 20
            while time.monotonic() < deadline and self.process.poll() is None:
                if _listening(self.port):
                    return
                time.sleep(0.05)
            status = self.process.poll()
            ended = f"not listening on port {self.port} after 20 s" if status is None else \
                f"exit status {status}" if status >= 0 else f"killed by signal {-status}"
            self._stop()
        raise RuntimeError(self._why_not_started(command, ended))

    def _why_not_started(self, command: list, ended: str) -> str:
        """How the last try ended, and the tail of every file the proxy writes its complaints
        to."""
        lines = [f"{self.name} did not start: {ended}", "command: " + " ".join(command)]
        for name in ("output.txt", *self.complaints):
            path = self.directory / name
            text = path.read_text(errors="replace")[-2000:] if path.exists() else ""
            lines.append(f"--- {name}" + (":\n" + text.rstrip("\n") if text.strip() else
                                         " (empty)" if path.exists() else " (not written)"))
        if self.needs_shared_memory and not os.access("/dev/shm", os.W_OK):
            lines.append(f"{self.name} needs POSIX shared memory, and /dev/shm is not writable "
                         "by this user")
        return "\n".join(lines)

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
    complaints = ("cache.log",)
    # squid (5 and 6) makes a shared-memory queue at start even with one worker and no shared
    # cache, and stops ("FATAL: Ipc::Mem::Segment::create failed to shm_open") without it.
    needs_shared_memory = True

    def command(self) -> list:
        return [_program(("squid",), "squid"), "-N", "-f", str(self.directory / "squid.conf")]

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
    complaints = (log_file,)

    def command(self) -> list:
        return [_program(("tinyproxy",), "tinyproxy"), "-d", "-c",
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
        command = [_program(("microsocks",), "microsocks"), "-i", "127.0.0.1", "-p", str(self.port),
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
    complaints = (log_file,)

    def command(self) -> list:
        return [_program(("danted", "sockd"), "dante-server"), "-f", str(self.directory / "danted.conf"),
                "-p", str(self.directory / "danted.pid")]

    def configure(self) -> None:
        # dante runs as these users and gives them its log file; a user other than root can
        # give it only to itself.
        user = "nobody" if self._as_root else pwd.getpwuid(os.geteuid()).pw_name
        self._write("danted.conf", f"""logoutput: {self.directory}/{self.log_file}
internal: 127.0.0.1 port = {self.port}
external: {self.outgoing}
clientmethod: none
socksmethod: none
user.privileged: {user}
user.unprivileged: {user}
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
