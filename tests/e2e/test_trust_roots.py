"""Trusted roots over HTTPS: the system's certificate directory is looked up, the bundle is read
where that directory is missing, a process loads its roots once (-all included), and an
SSL_CERT_FILE that cannot be read fails with its name.

The system's store is replaced only inside a private mount namespace (unshare -m, as root): a
directory is bind-mounted over the system's for the one run, and the machine's own store is
never changed."""

import os
import shutil
import subprocess
import tempfile
import threading
import unittest
from pathlib import Path

from harness import Route, TestServer, certificates, command, environment, main

ATOM = ('<feed xmlns="http://www.w3.org/2005/Atom"><entry><title>v1</title>'
        '<updated>2024-01-15T08:30:05Z</updated></entry></feed>')
ROUTES = {"/o/r/releases.atom": Route(body=ATOM), "/o/r/commits.atom": Route(body=ATOM)}


def subject_hash(certificate: Path) -> str:
    return subprocess.run(["openssl", "x509", "-hash", "-noout", "-in", str(certificate)],
                          check=True, capture_output=True, text=True).stdout.strip()


class TrustRoots(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = TestServer(ROUTES)

    @classmethod
    def tearDownClass(cls):
        cls.server.close()

    def setUp(self):
        self.cwd = Path(tempfile.mkdtemp(prefix="ghfeed-case-"))
        self.addCleanup(shutil.rmtree, self.cwd, True)

    def run_ghfeed(self, args: list, env: dict, mount: tuple = None) -> subprocess.CompletedProcess:
        """Runs the binary on `args`; with `mount` (source, target), under a private mount
        namespace in which source is bind-mounted over target."""
        placeholders = self.server.placeholders()
        argv = command([a.replace("{https}", placeholders["{https}"]) for a in args])
        if mount:
            if os.geteuid() != 0 or shutil.which("unshare") is None:
                self.skipTest("replacing the system's store for one run needs root and unshare")
            # Inside a chroot whose root is no mount point (a fresh debootstrap root, say) the
            # namespace cannot be made private.
            probe = subprocess.run(["unshare", "-m", "--propagation", "private", "true"],
                                   capture_output=True)
            if probe.returncode != 0:
                self.skipTest("no private mount namespace here: " + probe.stderr.decode().strip())
            argv = ["unshare", "-m", "--propagation", "private", "sh", "-c",
                    'mount --bind "$0" "$1" && shift && exec "$@"', str(mount[0]),
                    str(mount[1]), *argv]
        return subprocess.run(argv, cwd=self.cwd, env=environment("UTC", env, placeholders),
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=60)

    def assertReported(self, completed: subprocess.CompletedProcess, heading: str):
        self.assertEqual(0, completed.returncode, completed.stdout.decode())
        self.assertIn(heading, completed.stdout.decode())

    def test_system_directory_is_looked_up(self):
        # The test CA only under its hash name; the bundle beside it does not hold it.
        store = self.cwd / "store"
        store.mkdir()
        shutil.copy(certificates().ca, store / f"{subject_hash(certificates().ca)}.0")
        (store / "ca-certificates.crt").write_text("")
        completed = self.run_ghfeed(["-u", "{https}/o/r", "-all"], {"SSL_CERT_FILE": None},
                                    mount=(store, "/etc/ssl/certs"))
        self.assertReported(completed, "=== 提交记录信息 ===")

    def test_bundle_where_the_directory_is_missing(self):
        # OpenSSL's folder with a bundle holding the test CA and no certs directory.
        openssl_dir = subprocess.run(["openssl", "version", "-d"], check=True,
                                     capture_output=True, text=True).stdout
        openssl_dir = openssl_dir.split('"')[1]
        folder = self.cwd / "openssl"
        folder.mkdir()
        shutil.copy(certificates().ca, folder / "cert.pem")
        completed = self.run_ghfeed(["-u", "{https}/o/r", "-r"], {"SSL_CERT_FILE": None},
                                    mount=(folder, openssl_dir))
        self.assertReported(completed, "=== 发布版本信息 ===")

    def test_both_runs_load_the_roots_once(self):
        # A named pipe gives the CA to one reader only: a second load would wait forever.
        pipe = self.cwd / "ca.pem"
        os.mkfifo(pipe)

        def give_once():
            with open(pipe, "wb") as writer:
                writer.write(certificates().ca.read_bytes())

        threading.Thread(target=give_once, daemon=True).start()
        try:
            completed = self.run_ghfeed(["-u", "{https}/o/r", "-all"],
                                        {"SSL_CERT_FILE": str(pipe)})
        except subprocess.TimeoutExpired:
            self.fail("the second run loaded the roots again")
        finally:
            if pipe.exists():  # let a writer still waiting go
                fd = os.open(pipe, os.O_RDONLY | os.O_NONBLOCK)
                os.close(fd)
        self.assertReported(completed, "=== 提交记录信息 ===")

    def test_unreadable_certificate_file_is_named(self):
        address = self.server.placeholders()["{https}"] + "/o/r/releases.atom"
        text = f'Get "{address}": error setting certificate file: {self.cwd}/missing.pem'
        completed = self.run_ghfeed(["-u", "{https}/o/r", "-r"],
                                    {"SSL_CERT_FILE": f"{self.cwd}/missing.pem"})
        self.assertEqual(1, completed.returncode)
        self.assertEqual(f"{text}\n解析发布版本时出错: {address} {text}\n",
                         completed.stdout.decode())


if __name__ == "__main__":
    main()
