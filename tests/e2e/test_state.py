"""-state FILE: only what is new since the last run. Several runs over a changing feed, feeds
sharing one file, runs at once on one file (of different feeds, and of one feed), a corrupt
file, a failed run that keeps its feed's keys, and a quiet run that prints nothing."""

import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest
from pathlib import Path

from harness import Route, TestServer, command, environment, main

HERE = Path(__file__).resolve().parent
SAMPLE = HERE.parent.parent / "examples" / "octo-org" / "lantern"
ATOM = "application/atom+xml; charset=utf-8"
RELEASE_HEADING = "=== 发布版本信息 ===\n"
COMMIT_HEADING = "=== 提交记录信息 ===\n"
HEADER = "# ghfeed state 1\n"

NEW_RELEASE = """  <entry>
    <id>tag:github.com,2008:Repository/738412295/v2.5.0</id>
    <updated>2025-04-02T01:00:00Z</updated>
    <link rel="alternate" type="text/html" href="https://github.com/octo-org/lantern/releases/tag/v2.5.0"/>
    <title>v2.5.0</title>
    <content type="html">&lt;p&gt;Faster start-up&lt;/p&gt;</content>
  </entry>
"""
NEW_RELEASE_BLOCK = ("发布版本：v2.5.0\n发布时间：2025-04-02 09:00:00\n"
                     "发布说明：<p>Faster start-up</p>\n"
                     "版本链接：https://github.com/octo-org/lantern/releases/tag/v2.5.0\n\n")
NEWEST_RELEASE_START = "发布版本：Lantern 2.4.0: watch mode\n"
NEWEST_COMMIT_BLOCK = ("提交说明：Release 2.4.0\n提交时间：2025-03-18 17:30:02\n"
                       "详细链接：https://github.com/octo-org/lantern/commit/"
                       "9f3c2a1e7b5d4c8a0e6f1b2d3c4a5e6f7a8b9c0d\n\n")

GROWING_ENTRY = """  <entry>
    <updated>2025-04-02T01:00:00Z</updated>
    <link href="https://example.test/r/{n}"/>
    <title>r{n}</title>
  </entry>
"""

UNLINKED = """<?xml version="1.0" encoding="UTF-8"?>
<feed xmlns="http://www.w3.org/2005/Atom">
  <entry><title>{title}</title><updated>2024-01-15T10:00:59Z</updated></entry>
</feed>
"""


class Feeds:
    """What the server answers for each path, changed between runs; a delay makes runs meet."""

    def __init__(self):
        self.bodies = {}
        self.delay = 0.0
        self.lock = threading.Lock()

    def route(self, path):
        def answer(request):
            time.sleep(self.delay)
            with self.lock:
                body = self.bodies.get(path)
            if body is None:
                return Route(status=404, reason="Not Found", body="Not Found")
            return Route(headers=[("Content-Type", ATOM)], body=body)
        return answer


class StateRuns(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = TestServer()

    @classmethod
    def tearDownClass(cls):
        cls.server.close()

    def setUp(self):
        self.cwd = Path(tempfile.mkdtemp(prefix="ghfeed-state-"))
        self.feeds = Feeds()
        self.releases = (SAMPLE / "releases.atom").read_text()
        self.commits = (SAMPLE / "commits.atom").read_text()
        self.set_feeds(self.releases, self.commits)
        routes = {}
        for repo in ("a", "b"):
            for name in ("releases.atom", "commits.atom"):
                path = f"/{repo}/lantern/{name}"
                routes[path] = self.feeds.route(path)
        self.server.reset(routes)
        self.base = self.server.placeholders()["{http}"]

    def tearDown(self):
        shutil.rmtree(self.cwd, ignore_errors=True)

    def set_feeds(self, releases, commits, repo="a"):
        with self.feeds.lock:
            self.feeds.bodies[f"/{repo}/lantern/releases.atom"] = releases
            self.feeds.bodies[f"/{repo}/lantern/commits.atom"] = commits

    def start(self, *args, repo="a"):
        full = ["-u", f"{self.base}/{repo}/lantern", *args]
        return subprocess.Popen(command(full), cwd=self.cwd, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                env=environment("UTC", {}, {}))

    def run_ghfeed(self, *args, repo="a"):
        process = self.start(*args, repo=repo)
        out, err = process.communicate(timeout=120)
        return process.returncode, out.decode(), err.decode()

    def state(self, name="st"):
        return (self.cwd / name).read_text()

    def state_feeds(self, name="st"):
        return sorted({line.split("\t")[0] + " " + line.split("\t")[1]
                       for line in self.state(name).splitlines()[1:]})

    def leftovers(self):
        return sorted(p.name for p in self.cwd.iterdir() if p.name.startswith("."))

    def test_three_runs_as_the_feed_gains_a_release(self):
        # First run: the newest of each feed; every other entry counts as seen.
        status, out, err = self.run_ghfeed("-all", "-state", "st")
        self.assertEqual((0, ""), (status, err))
        self.assertTrue(out.startswith(RELEASE_HEADING + NEWEST_RELEASE_START), out)
        self.assertTrue(out.endswith(COMMIT_HEADING + NEWEST_COMMIT_BLOCK), out)
        self.assertEqual(1, out.count("发布版本："))
        state = self.state()
        self.assertTrue(state.startswith(HEADER))
        self.assertEqual(4 + 5 + 1, len(state.splitlines()), state)  # 4 releases, 5 commits
        # Second run: nothing new, nothing printed; the report files hold that run's blocks.
        self.assertEqual((0, "", ""), self.run_ghfeed("-all", "-state", "st", "-n", "5"))
        self.assertEqual("", (self.cwd / "releases.atom").read_text())
        self.assertEqual("", (self.cwd / "commits.atom").read_text())
        self.assertEqual(state, self.state())
        # Third run: only the new release; the commit run is quiet.
        self.set_feeds(self.releases.replace("  <entry>", NEW_RELEASE + "  <entry>", 1),
                       self.commits)
        self.assertEqual((0, RELEASE_HEADING + NEW_RELEASE_BLOCK, ""),
                         self.run_ghfeed("-all", "-state", "st", "-n", "5"))
        self.assertEqual(NEW_RELEASE_BLOCK, (self.cwd / "releases.atom").read_text())
        self.assertIn("releases/tag/v2.5.0\n", self.state())
        # An entry that left the feed is forgotten.
        self.set_feeds(self.releases, self.commits)
        self.assertEqual((0, "", ""), self.run_ghfeed("-all", "-state", "st"))
        self.assertNotIn("v2.5.0", self.state())
        self.assertEqual([], self.leftovers())

    def test_n_new_entries_in_feed_order(self):
        self.set_feeds(self.releases.replace("  <entry>", "<!--", 1).replace("</entry>", "-->", 1)
                       .replace("  <entry>", "<!--", 1).replace("</entry>", "-->", 1),
                       self.commits)
        self.run_ghfeed("-r", "-state", "st")  # v2.3.0 newest of two left: reported
        self.set_feeds(self.releases, self.commits)  # v2.4.0 and v2.3.1 come back as new
        status, out, _ = self.run_ghfeed("-r", "-state", "st", "-n", "5")
        self.assertEqual(0, status)
        self.assertEqual(["Lantern 2.4.0: watch mode", "v2.3.1"],
                         [line[len("发布版本："):] for line in out.splitlines()
                          if line.startswith("发布版本：")])

    def test_entries_without_a_link_are_known_by_title_and_instant(self):
        self.set_feeds(UNLINKED.format(title="Nightly"), self.commits)
        status, out, _ = self.run_ghfeed("-r", "-state", "st")
        self.assertIn("发布版本：Nightly\n", out)
        self.assertEqual((0, "", ""), self.run_ghfeed("-r", "-state", "st"))
        self.set_feeds(UNLINKED.format(title="Nightly 2"), self.commits)
        self.assertIn("发布版本：Nightly 2\n", self.run_ghfeed("-r", "-state", "st")[1])

    def test_feeds_share_one_file(self):
        self.set_feeds(self.releases, self.commits, repo="b")
        self.run_ghfeed("-all", "-state", "st", repo="a")
        self.run_ghfeed("-r", "-state", "st", repo="b")
        self.assertEqual([f"{self.base}/a/lantern/commits.atom commit",
                          f"{self.base}/a/lantern/releases.atom release",
                          f"{self.base}/b/lantern/releases.atom release"], self.state_feeds())
        self.assertEqual((0, "", ""), self.run_ghfeed("-all", "-state", "st", repo="a"))
        # The commit feed of b was never read: all of it is new.
        self.assertTrue(self.run_ghfeed("-c", "-state", "st", repo="b")[1]
                        .startswith(COMMIT_HEADING))

    def test_two_runs_at_once_keep_each_others_keys(self):
        self.set_feeds(self.releases, self.commits, repo="b")
        self.feeds.delay = 0.2  # each fetch is slow, so the two runs overlap
        for attempt in range(4):
            (self.cwd / "st").unlink(missing_ok=True)
            first = self.start("-all", "-state", "st", repo="a")
            second = self.start("-all", "-state", "st", repo="b")
            for process in (first, second):
                process.communicate(timeout=120)
                self.assertEqual(0, process.returncode)
            self.assertEqual(4, len(self.state_feeds()), f"attempt {attempt}: {self.state()}")
            self.assertEqual([], self.leftovers())

    def test_two_runs_at_once_on_one_feed_report_it_once(self):
        self.feeds.delay = 0.2
        for name in ("x", "y"):
            (self.cwd / name).mkdir()
        runs = [self.start("-r", "-state", "st", "-o", name) for name in ("x", "y")]
        outputs = []
        for process in runs:
            out, _ = process.communicate(timeout=120)
            self.assertEqual(0, process.returncode)
            outputs.append(out.decode())
        self.assertEqual(1, sum(1 for out in outputs if out.startswith(RELEASE_HEADING)),
                         outputs)
        self.assertIn("", outputs)

    def test_a_stalled_feed_holds_up_no_other_feed(self):
        # One run's fetch hangs until the other run of another feed sharing the state is done.
        release = threading.Event()
        stalled_path = "/b/lantern/releases.atom"

        def stall(request):
            release.wait(60)
            return Route(headers=[("Content-Type", ATOM)], body=self.releases)
        self.server.routes[stalled_path] = stall
        stalled = self.start("-r", "-state", "st", "-o", "b", repo="b")
        (self.cwd / "b").mkdir()
        try:
            while not any(r.target == stalled_path for r in list(self.server.requests)):
                self.assertIsNone(stalled.poll(), "the stalled run ended before its fetch")
                time.sleep(0.01)
            started = time.monotonic()
            status, out, _ = self.run_ghfeed("-r", "-state", "st")
            fast_seconds = time.monotonic() - started
            self.assertEqual(0, status)
            self.assertTrue(out.startswith(RELEASE_HEADING + NEWEST_RELEASE_START), out)
            self.assertIsNone(stalled.poll(), "the fast run ended after the stalled one")
            print(f"fast run beside a stalled one: {fast_seconds:.3f} s", file=sys.stderr)
        finally:
            release.set()
        stalled.communicate(timeout=120)
        self.assertEqual(0, stalled.returncode)
        self.assertEqual([f"{self.base}/a/lantern/releases.atom release",
                          f"{self.base}/b/lantern/releases.atom release"], self.state_feeds())

    def test_many_overlapping_runs_of_one_feed_report_each_entry_once(self):
        # Every fetch finds one entry more than the last; 200 runs, many at a time, -r and -all
        # mixed (so they lock one feed or both).
        served = [0]

        def growing(request):
            with self.feeds.lock:
                served[0] += 1
                count = served[0]
            entries = "".join(GROWING_ENTRY.format(n=n) for n in range(count, 0, -1))
            return Route(headers=[("Content-Type", ATOM)],
                         body=f'<feed xmlns="http://www.w3.org/2005/Atom">{entries}</feed>')
        self.server.routes["/a/lantern/releases.atom"] = growing
        runs, at_once, outputs = 200, 24, []
        pending = [("-all" if i % 3 == 0 else "-r") for i in range(runs)]
        alive = []
        while pending or alive:
            while pending and len(alive) < at_once:
                alive.append(self.start(pending.pop(), "-n", "1000", "-state", "st", "-o", "."))
            process = alive.pop(0)
            out, err = process.communicate(timeout=120)
            self.assertEqual((0, b""), (process.returncode, err))
            outputs.append(out.decode())
        reported = [line[len("发布版本："):] for out in outputs for line in out.splitlines()
                    if line.startswith("发布版本：")]
        self.assertEqual(runs, served[0])
        self.assertEqual(sorted(f"r{n}" for n in range(1, served[0] + 1)), sorted(reported),
                         "each entry once")
        release_keys = [line for line in self.state().splitlines()[1:] if "\trelease\t" in line]
        self.assertEqual(served[0], len(release_keys), "no key lost")
        self.assertEqual(1, sum(1 for out in outputs if COMMIT_HEADING in out))
        self.assertEqual([], self.leftovers())

    def test_a_corrupt_state_fails_before_any_fetch(self):
        for content, reason in (("everything is new\n", "1: not a ghfeed state file"),
                                (HEADER + "x\trelease\tlink\n", "2: too few fields")):
            (self.cwd / "st").write_text(content)
            self.server.requests.clear()
            status, out, err = self.run_ghfeed("-all", "-state", "st")
            self.assertEqual((1, f"读取状态文件时出错: parse st:{reason}\n", ""),
                             (status, out, err))
            self.assertEqual([], self.server.requests, "nothing fetched")
            self.assertEqual(content, self.state())
            self.assertFalse((self.cwd / "releases.atom").exists())

    def test_a_failed_run_keeps_only_its_own_feeds_keys(self):
        self.run_ghfeed("-all", "-state", "st")
        commit_lines = [line for line in self.state().splitlines() if "\tcommit\t" in line]
        self.set_feeds(self.releases.replace("  <entry>", NEW_RELEASE + "  <entry>", 1), None)
        status, out, _ = self.run_ghfeed("-all", "-state", "st")
        # The release run showed the new release and its keys are replaced; the commit run
        # failed, and its feed keeps the keys it had.
        self.assertEqual(1, status)
        self.assertTrue(out.startswith(RELEASE_HEADING + NEW_RELEASE_BLOCK), out)
        self.assertTrue(out.endswith("http error: 404 Not Found\n"), out)
        self.assertIn("releases/tag/v2.5.0\n", self.state())
        self.assertEqual(commit_lines, [line for line in self.state().splitlines()
                                        if "\tcommit\t" in line])
        # The next run does not print that release again, while the commit feed keeps failing
        # or once it is back.
        self.assertEqual(1, self.run_ghfeed("-all", "-state", "st")[0])
        self.set_feeds(self.releases.replace("  <entry>", NEW_RELEASE + "  <entry>", 1),
                       self.commits)
        self.assertEqual((0, "", ""), self.run_ghfeed("-all", "-state", "st"))

    def test_a_failed_release_run_leaves_the_state_untouched(self):
        self.run_ghfeed("-all", "-state", "st")
        before = self.state()
        self.set_feeds(None, self.commits.replace("<entry>", "<entry><title>x</title>", 1))
        self.assertEqual(1, self.run_ghfeed("-all", "-state", "st")[0])
        self.assertEqual(before, self.state())

    def test_a_failed_write_to_standard_output_marks_nothing(self):
        self.run_ghfeed("-r", "-state", "st")
        before = self.state()
        self.set_feeds(self.releases.replace("  <entry>", NEW_RELEASE + "  <entry>", 1),
                       self.commits)
        with open("/dev/full", "wb") as full:
            process = subprocess.Popen(
                command(["-u", f"{self.base}/a/lantern", "-r", "-json", "-state", "st"]),
                cwd=self.cwd, stdin=subprocess.DEVNULL, stdout=full, stderr=subprocess.PIPE,
                env=environment("UTC", {}, {}))
            _, err = process.communicate(timeout=120)
        self.assertEqual((1, "写入标准输出时出错: write /dev/stdout: no space left on device\n"),
                         (process.returncode, err.decode()))
        self.assertEqual(before, self.state())
        self.assertEqual([], self.leftovers())
        # The reader never got it: the next run reports it.
        self.assertIn('"title":"v2.5.0"', self.run_ghfeed("-r", "-json", "-state", "st")[1])

    def test_a_quiet_json_run_prints_nothing(self):
        self.run_ghfeed("-all", "-state", "st")
        self.assertEqual((0, "", ""), self.run_ghfeed("-all", "-state", "st", "-json"))

    @unittest.skipUnless(os.geteuid() == 0, "needs root to plant a link owned by another user")
    def test_an_untrusted_link_is_not_followed(self):
        (self.cwd / "target").write_text(HEADER)
        os.symlink("target", self.cwd / "st")
        os.lchown(self.cwd / "st", 65534, 65534)
        status, out, _ = self.run_ghfeed("-r", "-state", "st")
        self.assertEqual((1, "读取状态文件时出错: open st: untrusted symbolic link: owned by uid "
                             "65534\n"), (status, out))
        self.assertEqual(HEADER, (self.cwd / "target").read_text())

    def test_a_trusted_link_stays_a_link(self):
        (self.cwd / "target").write_text("")
        os.chmod(self.cwd / "target", 0o640)
        os.symlink("target", self.cwd / "st")
        self.assertEqual(0, self.run_ghfeed("-r", "-state", "st")[0])
        self.assertTrue((self.cwd / "st").is_symlink())
        self.assertTrue((self.cwd / "target").read_text().startswith(HEADER))
        self.assertEqual(0o640, os.stat(self.cwd / "target").st_mode & 0o777)


if __name__ == "__main__":
    main()
