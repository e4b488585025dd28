"""Report files written whole: the old report stays on every failure (a full file system, a
kill mid-write, a closed pipe), overlapping runs never mix, links at the report path are
followed only when trusted, and FIFOs, devices and directories that take no new file are
written in place."""

import os
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import unittest
from pathlib import Path

from harness import Case, Route, TestServer, binary, case_tests, command, environment, main

SCALE = float(os.environ.get("GHFEED_HOSTILE_SCALE", "1"))
HEADING = "=== 发布版本信息 ===\n"
ATOM = [("Content-Type", "application/atom+xml; charset=utf-8")]
OLD = "the report of the run before\n"
NOBODY = 65534


def feed(*titles: str, content: str = "notes") -> bytes:
    entries = "".join(
        f'<entry><title>{title}</title><link href="https://example.com/{title}"/>'
        f"<updated>2024-01-15T16:30:05Z</updated><content>{content}</content></entry>"
        for title in titles)
    return f'<feed xmlns="http://www.w3.org/2005/Atom">{entries}</feed>'.encode()


def block(title: str, content: str = "notes") -> str:
    return (f"发布版本：{title}\n发布时间：2024-01-16 00:30:05\n发布说明：{content}\n"
            f"版本链接：https://example.com/{title}\n\n")


ROUTES = {"/o/r/releases.atom": Route(body=feed("v2", "v1"), headers=ATOM)}
RUN = ["-u", "{http}/o/r", "-r", "-n", "2"]
BLOCKS = block("v2") + block("v1")


def old_report(cwd: Path) -> None:
    (cwd / "releases.atom").write_text(OLD)


def link_to(target: str, owner: int = 0, make_target: bool = True):
    def setup(cwd: Path) -> None:
        if make_target:
            (cwd / "data").mkdir()
            (cwd / "data" / "report.txt").write_text(OLD)
            os.chmod(cwd / "data" / "report.txt", 0o640)
        os.symlink(target, cwd / "releases.atom")
        os.lchown(cwd / "releases.atom", owner, owner)
    return setup


def fifo(cwd: Path) -> None:
    os.mkfifo(cwd / "releases.atom")


def still_null(test, result) -> None:
    test.assertTrue(Path("/dev/null").is_char_device(), "/dev/null must stay a device")


def target_mode_kept(test, result) -> None:
    test.assertEqual(0o640, (result.cwd / "data" / "report.txt").stat().st_mode & 0o7777)
    test.assertTrue((result.cwd / "releases.atom").is_symlink(), "the link stays a link")


CASES = [
    Case("an old report is replaced whole", RUN, routes=ROUTES, setup=old_report,
         stdout=HEADING + BLOCKS, files={"releases.atom": BLOCKS}),
    Case("a trusted link is followed and its target replaced, keeping its mode",
         RUN, routes=ROUTES, setup=link_to("data/report.txt"), stdout=HEADING + BLOCKS,
         files={"data/report.txt": BLOCKS}, check=target_mode_kept),
    Case("a trusted link to nothing creates its target", RUN, routes=ROUTES,
         setup=link_to("made.txt", make_target=False), stdout=HEADING + BLOCKS,
         files={"made.txt": BLOCKS}),
    # Root, as cron runs it, must not write where a link planted by another user points.
    Case("a link owned by another user is refused and nothing is written", RUN, routes=ROUTES,
         setup=link_to("data/report.txt", owner=NOBODY),
         stdout=HEADING + "创建或清空发布版本文件时出错: open releases.atom: "
         f"untrusted symbolic link: owned by uid {NOBODY}\n",
         status=1, needs_root=True),
    Case("a dangling link owned by another user creates nothing", RUN, routes=ROUTES,
         setup=link_to("/etc/ghfeed-planted", owner=NOBODY, make_target=False),
         stdout=HEADING + "创建或清空发布版本文件时出错: open releases.atom: "
         f"untrusted symbolic link: owned by uid {NOBODY}\n",
         status=1, check=lambda test, result: test.assertFalse(Path("/etc/ghfeed-planted").exists()),
         needs_root=True),
    Case("a link to /dev/null is written in place", RUN, routes=ROUTES,
         setup=link_to("/dev/null", make_target=False), stdout=HEADING + BLOCKS,
         check=still_null),
    # Behind /dev/stdout, /proc names the pipe without a path; the pipe is written in place.
    Case("a link to /dev/stdout writes the blocks to standard output", RUN, routes=ROUTES,
         setup=link_to("/dev/stdout", make_target=False),
         stdout=HEADING + block("v2") * 2 + block("v1") * 2),
    Case("a FIFO without a reader fails at once", RUN, routes=ROUTES, setup=fifo,
         stdout=HEADING + "创建或清空发布版本文件时出错: open releases.atom: "
         "no such device or address\n", status=1),
    Case("a directory of the report's name fails as it did", RUN, routes=ROUTES,
         setup=lambda cwd: (cwd / "releases.atom").mkdir(),
         stdout=HEADING + "创建或清空发布版本文件时出错: open releases.atom: is a directory\n",
         status=1),
]

ReportFileCases = case_tests("ReportFileCases", CASES)


def big_feed(title: str, size: int) -> bytes:
    return feed(title, content="x" * size)


class Runs(unittest.TestCase):
    """Runs that need more than one table row: a process to kill, a pipe to close, two runs at
    once, a small file system, another user."""

    @classmethod
    def setUpClass(cls):
        cls.server = TestServer(routes={
            "/a/releases.atom": Route(body=feed("a1", "a2", "a3"), headers=ATOM),
            "/b/releases.atom": Route(body=feed("b1", "b2", "b3"), headers=ATOM),
            # A block far larger than a pipe holds: the echo blocks until someone reads.
            "/big/releases.atom": Route(body=big_feed("big", 1 << 20), headers=ATOM),
        })

    @classmethod
    def tearDownClass(cls):
        cls.server.close()

    def setUp(self):
        binary()  # skips without GHFEED_BIN
        self.cwd = Path(tempfile.mkdtemp(prefix="ghfeed-reports-"))
        self.addCleanup(shutil.rmtree, self.cwd, True)

    def url(self, feed_path: str) -> str:
        return f"http://127.0.0.1:{self.server.http_port}/{feed_path}"

    def start(self, *args: str, **popen) -> subprocess.Popen:
        popen.setdefault("stdin", subprocess.DEVNULL)
        popen.setdefault("stdout", subprocess.DEVNULL)
        popen.setdefault("stderr", subprocess.DEVNULL)
        return subprocess.Popen(command(list(args)), cwd=self.cwd,
                                env=environment("UTC", {}, {}), **popen)

    def names(self) -> list:
        return sorted(os.listdir(self.cwd))

    def wait_for_temporary(self, process: subprocess.Popen) -> None:
        """Until the run has opened its temporary file (it then waits on its full pipe)."""
        deadline = time.monotonic() + 60
        while not any(name.startswith(".releases.atom.") for name in self.names()):
            self.assertIsNone(process.poll(), "the run ended before it opened its report")
            self.assertLess(time.monotonic(), deadline, "no temporary file appeared")
            time.sleep(0.01)

    def test_overlapping_runs_leave_exactly_one_runs_report(self):
        outputs = {"a": block("a1"), "b": block("b1")}
        pairs = max(20, int(200 * SCALE))
        mixed = []
        for pair in range(pairs):
            first, second = ("a", "b") if pair % 2 == 0 else ("b", "a")
            runs = [self.start("-u", self.url(f"{name}/releases.atom"), "-n", "1")
                    for name in (first, second)]
            for run in runs:
                self.assertEqual(0, run.wait(timeout=120))
            content = (self.cwd / "releases.atom").read_text()
            if content not in outputs.values():
                mixed.append(content)
        self.assertEqual([], mixed, "reports that are neither run's output")
        self.assertEqual(["releases.atom"], self.names(), "no temporary file left")

    def test_a_run_killed_mid_write_leaves_the_old_report(self):
        for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP, signal.SIGKILL):
            with self.subTest(signal=number.name):
                (self.cwd / "releases.atom").write_text(OLD)
                run = self.start("-u", self.url("big/releases.atom"), stdout=subprocess.PIPE)
                self.wait_for_temporary(run)
                run.send_signal(number)
                run.wait(timeout=60)
                run.stdout.close()
                self.assertEqual(-number, run.returncode)
                self.assertEqual(OLD, (self.cwd / "releases.atom").read_text())
                left = [name for name in self.names() if name != "releases.atom"]
                if number == signal.SIGKILL:
                    # Nothing can clean up after SIGKILL; what it leaves is hidden.
                    self.assertTrue(all(name.startswith(".releases.atom.") for name in left), left)
                    for name in left:
                        os.unlink(self.cwd / name)
                else:
                    self.assertEqual([], left, "the temporary file is removed")

    def test_a_closed_pipe_ends_the_run_and_leaves_the_old_report(self):
        (self.cwd / "releases.atom").write_text(OLD)
        run = self.start("-u", self.url("big/releases.atom"), stdout=subprocess.PIPE)
        self.assertEqual(HEADING.encode()[:10], run.stdout.read(10))  # `| head -c 10`
        run.stdout.close()
        run.wait(timeout=60)
        self.assertEqual(-signal.SIGPIPE, run.returncode)  # the shell's 141, as before
        self.assertEqual(OLD, (self.cwd / "releases.atom").read_text())
        # The hidden temporary file goes with the run: runs piped into `head` leave no litter.
        self.assertEqual(["releases.atom"], self.names())

    def test_a_closed_pipe_with_sigpipe_ignored_fails_the_run(self):
        (self.cwd / "releases.atom").write_text(OLD)
        run = self.start("-u", self.url("big/releases.atom"), stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE,
                         preexec_fn=lambda: signal.signal(signal.SIGPIPE, signal.SIG_IGN))
        run.stdout.read(10)
        run.stdout.close()
        _, stderr = run.communicate(timeout=60)
        self.assertEqual(1, run.returncode)
        self.assertEqual("写入标准输出时出错: write /dev/stdout: broken pipe\n", stderr.decode())
        self.assertEqual(OLD, (self.cwd / "releases.atom").read_text())
        self.assertEqual(["releases.atom"], self.names())

    def test_a_full_file_system_keeps_the_old_report(self):
        mount = self.cwd / "small"
        mount.mkdir()
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=256k", "tmpfs", str(mount)],
                                 capture_output=True)
        if mounted.returncode != 0:
            self.skipTest("cannot mount a small tmpfs here")
        self.addCleanup(subprocess.run, ["umount", str(mount)])
        good = block("good", "x" * 100_000)
        (mount / "releases.atom").write_text(good)
        run = self.start("-u", self.url("big/releases.atom"), "-o", str(mount),
                         stdout=subprocess.PIPE)
        stdout, _ = run.communicate(timeout=120)
        self.assertEqual(1, run.returncode)
        self.assertTrue(stdout.decode().endswith(
            f"写入发布版本文件时出错: write {mount}/releases.atom: no space left on device\n"),
            stdout[-200:])
        self.assertEqual(good, (mount / "releases.atom").read_text())
        self.assertEqual(["releases.atom"], sorted(os.listdir(mount)))

    def test_a_fifo_with_a_reader_gets_the_blocks(self):
        os.mkfifo(self.cwd / "releases.atom")
        received = []
        reader = threading.Thread(
            target=lambda: received.append((self.cwd / "releases.atom").read_bytes()),
            daemon=True)
        reader.start()
        # The run may open the FIFO before the reader does; then it fails at once and is
        # tried again.
        for _ in range(200):
            run = self.start("-u", self.url("a/releases.atom"), "-n", "2")
            if run.wait(timeout=60) == 0:
                break
            time.sleep(0.01)
        reader.join(timeout=60)
        self.assertEqual([(block("a1") + block("a2")).encode()], received)

    def test_a_directory_that_takes_no_new_file_writes_the_report_in_place(self):
        if os.geteuid() != 0:
            self.skipTest("needs root to run as another user")
        os.chmod(self.cwd, 0o755)
        (self.cwd / "releases.atom").write_text(OLD)
        os.chown(self.cwd / "releases.atom", NOBODY, NOBODY)
        run = self.start("-u", self.url("a/releases.atom"), preexec_fn=as_nobody,
                         stdout=subprocess.PIPE)
        stdout, _ = run.communicate(timeout=60)
        self.assertEqual(0, run.returncode, stdout)
        self.assertEqual(block("a1"), (self.cwd / "releases.atom").read_text())
        # And a report that the user may not write stays refused.
        os.chmod(self.cwd / "releases.atom", 0o444)
        run = self.start("-u", self.url("b/releases.atom"), preexec_fn=as_nobody,
                         stdout=subprocess.PIPE)
        stdout, _ = run.communicate(timeout=60)
        self.assertEqual(1, run.returncode)
        self.assertEqual((HEADING + "创建或清空发布版本文件时出错: open releases.atom: "
                          "permission denied\n").encode(), stdout)
        self.assertEqual(block("a1"), (self.cwd / "releases.atom").read_text())


def as_nobody() -> None:
    os.setgroups([])
    os.setgid(NOBODY)
    os.setuid(NOBODY)


if __name__ == "__main__":
    main()
