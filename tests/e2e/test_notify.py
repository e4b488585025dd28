"""-notify COMMAND: each reported record goes, oldest first, to a small consumer program that
accepts, refuses, hangs, is killed, ignores its input or prints, as each test tells it. What is
checked: which records were delivered and in what order, what the consumer got on standard input
and in its environment, the error lines and the exit status, a quiet standard output, the
deadline (shortened through the test hooks), a title that stays data, and with -state a cron-style
sequence in which a refused post comes again and nothing is posted twice."""

import http.server
import json
import os
import shutil
import subprocess
import sys
import tempfile
import signal
import threading
import time
import unittest
from pathlib import Path

from harness import Route, TestServer, command, environment, main

HERE = Path(__file__).resolve().parent
EXAMPLES = HERE.parent.parent / "examples"
SAMPLE = EXAMPLES / "octo-org" / "lantern"
ATOM = "application/atom+xml; charset=utf-8"
HOOKS = os.environ.get("GHFEED_TEST_HOOKS") == "1"

# The consumer: behaviour.json in its directory maps a record's title to what it does with it
# (accept by default); attempts.log gets every call, delivered.log what it took, each a JSON
# object of the standard input line and the GHFEED_* variables.
CONSUMER = r'''
import json, os, signal, sys, time
here = os.path.dirname(os.path.abspath(__file__))
title = os.environ.get("GHFEED_TITLE", "")
try:
    with open(os.path.join(here, "behaviour.json")) as f:
        action = json.load(f).get(title, "accept")
except FileNotFoundError:
    action = "accept"
line = "" if action == "ignore" else sys.stdin.read()
call = {"stdin": line, "action": action,
        "env": {k: v for k, v in os.environ.items()
                if k.startswith("GHFEED_") or k in ("ROBOT_KEY", "all_proxy", "OTHER")}}
with open(os.path.join(here, "attempts.log"), "a") as f:
    f.write(json.dumps(call) + "\n")
if action == "refuse":
    sys.exit(7)
if action == "hang":
    time.sleep(100)
if action == "kill":
    os.kill(os.getpid(), signal.SIGTERM)
if action == "print":
    print("consumer says hello", flush=True)
    print("consumer complains", file=sys.stderr)
with open(os.path.join(here, "delivered.log"), "a") as f:
    f.write(json.dumps(call) + "\n")
'''

NEW_RELEASE = """  <entry>
    <id>tag:github.com,2008:Repository/738412295/{tag}</id>
    <updated>{updated}</updated>
    <link rel="alternate" type="text/html" href="https://github.com/octo-org/lantern/releases/tag/{tag}"/>
    <title>{title}</title>
    <content type="html">&lt;p&gt;Notes of {tag}&lt;/p&gt;</content>
  </entry>
"""
RELEASE_LINK = "https://github.com/octo-org/lantern/releases/tag/"
SECOND_COMMIT = "Fix a crash when a palette file is empty (#418)"


class NotifyFixture(unittest.TestCase):
    """The sample feeds on a server of their own, changed between runs, and a consumer."""

    @classmethod
    def setUpClass(cls):
        cls.server = TestServer()

    @classmethod
    def tearDownClass(cls):
        cls.server.close()

    def setUp(self):
        self.cwd = Path(tempfile.mkdtemp(prefix="ghfeed-notify-"))
        self.addCleanup(shutil.rmtree, self.cwd, True)
        self.consumer_dir = self.cwd / "consumer"
        self.consumer_dir.mkdir()
        (self.consumer_dir / "consumer.py").write_text(CONSUMER)
        # exec: the consumer is the shell's process, so a signal that ends it ends the command.
        self.notify = f"exec {sys.executable} {self.consumer_dir / 'consumer.py'}"
        self.releases = (SAMPLE / "releases.atom").read_text()
        self.commits = (SAMPLE / "commits.atom").read_text()
        self.bodies = {}
        self.set_feeds(self.releases, self.commits)
        routes = {}
        for name in ("releases.atom", "commits.atom"):
            path = f"/octo-org/lantern/{name}"
            routes[path] = self.route(path)
        self.server.reset(routes)
        self.base = self.server.placeholders()["{http}"] + "/octo-org/lantern"

    def route(self, path):
        def answer(request):
            body = self.bodies.get(path)
            if body is None:
                return Route(status=404, reason="Not Found", body="Not Found")
            return Route(headers=[("Content-Type", ATOM)], body=body)
        return answer

    def set_feeds(self, releases, commits):
        self.bodies["/octo-org/lantern/releases.atom"] = releases
        self.bodies["/octo-org/lantern/commits.atom"] = commits

    def with_new_releases(self, *tags):
        """The sample releases with `tags` in front, the first the newest."""
        entries = "".join(NEW_RELEASE.format(tag=tag, title=tag,
                                             updated=f"2025-04-{10 - i:02d}T01:00:00Z")
                          for i, tag in enumerate(tags))
        return self.releases.replace("  <entry>", entries + "  <entry>", 1)

    def behave(self, **actions):
        (self.consumer_dir / "behaviour.json").write_text(json.dumps(actions))

    def run_ghfeed(self, *args, notify=True, env=None):
        full = ["-u", self.base, *args] + (["-notify", self.notify] if notify else [])
        extra = {"GHFEED_TEST_NOTIFY_DEADLINE_MS": "1500", **(env or {})}
        process = subprocess.run(command(full), cwd=self.cwd, stdin=subprocess.DEVNULL,
                                 capture_output=True, timeout=300,
                                 env=environment("UTC", extra, {}))
        return process.returncode, process.stdout.decode(), process.stderr.decode()

    def calls(self, name):
        path = self.consumer_dir / name
        if not path.exists():
            return []
        return [json.loads(line) for line in path.read_text().splitlines()]

    def delivered_titles(self):
        return [call["env"]["GHFEED_TITLE"] for call in self.calls("delivered.log")]

    def attempted_titles(self):
        return [call["env"]["GHFEED_TITLE"] for call in self.calls("attempts.log")]


class NotifyRuns(NotifyFixture):
    def test_records_go_oldest_first_as_their_json_lines(self):
        status, out, err = self.run_ghfeed("-all", "-n", "2", "-o", ".",
                                           env={"ROBOT_KEY": "k-123",
                                                "all_proxy": "http://u:pw@127.0.0.1:9",
                                                "OTHER": "x"})
        self.assertEqual((0, "", ""), (status, out, err))
        calls = self.calls("delivered.log")
        self.assertEqual(["v2.3.1", "Lantern 2.4.0: watch mode", SECOND_COMMIT, "Release 2.4.0"],
                         [call["env"]["GHFEED_TITLE"] for call in calls])
        # The input is exactly the line -json prints, feed key and all.
        json_status, json_out, _ = self.run_ghfeed("-all", "-n", "2", "-json", notify=False)
        self.assertEqual(0, json_status)
        lines = json_out.splitlines(keepends=True)
        self.assertEqual([lines[1], lines[0], lines[3], lines[2]],
                         [call["stdin"] for call in calls])
        for call in calls:
            record = json.loads(call["stdin"])
            self.assertEqual({"GHFEED_RUN": record["run"], "GHFEED_TITLE": record["title"],
                              "GHFEED_LINK": record["link"], "GHFEED_TIME": record["time"],
                              "GHFEED_FEED": record["feed"], "ROBOT_KEY": "k-123",
                              "OTHER": "x", "GHFEED_TEST_NOTIFY_DEADLINE_MS": "1500"},
                             call["env"], "no variable with a password")
        # The report files are written as without -notify.
        self.assertTrue((self.cwd / "releases.atom").read_text()
                        .startswith("发布版本：Lantern 2.4.0: watch mode\n"))
        self.assertTrue((self.cwd / "commits.atom").read_text()
                        .startswith("提交说明：Release 2.4.0\n"))

    def test_how_each_end_of_the_consumer_is_judged(self):
        link = RELEASE_LINK + "v2.3.1"
        both = ["v2.3.1", "Lantern 2.4.0: watch mode"]
        rows = [
            # (what the consumer does with v2.3.1, extra arguments, status, stdout, stderr,
            #  the records it took); a failure stops the delivery: the newer one is not tried.
            ("refuse", [], 1, f"推送发布版本时出错: {link} exit status 7\n", "", []),
            ("kill", [], 1, f"推送发布版本时出错: {link} killed by signal 15\n", "", []),
            # With -json the line goes to standard error, as fetch errors do.
            ("refuse", ["-json"], 1, "", f"推送发布版本时出错: {link} exit status 7\n", []),
            # A consumer that reads nothing is judged by its exit status alone.
            ("ignore", [], 0, "", "", both),
            # What the consumer prints goes to standard error, never into standard output.
            ("print", [], 0, "", "consumer says hello\nconsumer complains\n", both),
        ]
        if HOOKS:
            rows.append(("hang", [], 1, f"推送发布版本时出错: {link} no exit within 60 s\n", "",
                         []))
        for action, args, status, out, err, delivered in rows:
            with self.subTest(action=action, args=args):
                for log in ("attempts.log", "delivered.log"):
                    (self.consumer_dir / log).unlink(missing_ok=True)
                self.behave(**{"v2.3.1": action})
                self.assertEqual((status, out, err), self.run_ghfeed("-r", "-n", "2", *args))
                self.assertEqual(delivered, self.delivered_titles())
                self.assertEqual(both if status == 0 else ["v2.3.1"], self.attempted_titles())

    def test_a_refusal_stops_only_its_own_run(self):
        self.behave(**{"v2.3.1": "refuse"})
        status, out, _ = self.run_ghfeed("-all", "-n", "2")
        self.assertEqual((1, f"推送发布版本时出错: {RELEASE_LINK}v2.3.1 exit status 7\n"),
                         (status, out))
        self.assertEqual([SECOND_COMMIT, "Release 2.4.0"], self.delivered_titles())

    def test_a_full_standard_output_stops_no_delivery(self):
        # Standard output carries no record under -notify: a message line it cannot take
        # loses no record, so the commit run still goes.
        self.behave(**{"Lantern 2.4.0: watch mode": "refuse"})
        with open("/dev/full", "wb") as full:
            process = subprocess.run(
                command(["-u", self.base, "-all", "-notify", self.notify]), cwd=self.cwd,
                stdin=subprocess.DEVNULL, stdout=full, stderr=subprocess.PIPE, timeout=300,
                env=environment("UTC", {}, {}))
        self.assertEqual((1, b""), (process.returncode, process.stderr))
        self.assertEqual(["Release 2.4.0"], self.delivered_titles())

    def test_a_sigterm_during_a_delivery_keeps_what_was_delivered(self):
        self.run_ghfeed("-r", "-n", "0", "-state", "st")
        self.set_feeds(self.with_new_releases("v2.6.0", "v2.5.0"), self.commits)
        self.behave(**{"v2.6.0": "hang"})
        process = subprocess.Popen(
            command(["-u", self.base, "-r", "-n", "5", "-state", "st", "-notify", self.notify]),
            cwd=self.cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
            stderr=subprocess.PIPE, env=environment("UTC", {}, {}))
        deadline = time.monotonic() + 60
        while "v2.6.0" not in self.attempted_titles():
            self.assertLess(time.monotonic(), deadline, "the consumer never got v2.6.0")
            time.sleep(0.02)
        process.send_signal(signal.SIGTERM)
        out, _ = process.communicate(timeout=60)
        # The signal went on to the consumer, and the run ended by it as before.
        self.assertEqual(-signal.SIGTERM, process.returncode)
        self.assertEqual(f"推送发布版本时出错: {RELEASE_LINK}v2.6.0 killed by signal 15\n",
                         out.decode())
        # v2.5.0 was delivered before the signal: it is not posted again.
        self.behave()
        self.assertEqual((0, "", ""), self.run_ghfeed("-r", "-n", "5", "-state", "st"))
        self.assertEqual(["v2.5.0", "v2.6.0"], self.delivered_titles())

    @unittest.skipUnless(HOOKS, "needs the test hooks to shorten the 60 s deadline")
    def test_the_deadline_ends_a_hanging_consumer_and_its_children(self):
        self.behave(**{"Lantern 2.4.0: watch mode": "hang"})
        status, out, _ = self.run_ghfeed("-r")
        self.assertEqual((1, f"推送发布版本时出错: {RELEASE_LINK}v2.4.0 no exit within 60 s\n"),
                         (status, out))
        self.assertEqual([], self.delivered_titles())

    def test_a_hostile_title_stays_data(self):
        title = "$(touch pwned); rm -rf x `touch pwned2`"
        self.set_feeds(self.releases.replace("<title>Lantern 2.4.0: watch mode</title>",
                                             "<title>" + title + "</title>"), self.commits)
        (self.cwd / "x").mkdir()
        status, out, err = self.run_ghfeed("-r")
        self.assertEqual((0, "", ""), (status, out, err))
        self.assertEqual([title], self.delivered_titles())
        self.assertEqual(title, json.loads(self.calls("delivered.log")[0]["stdin"])["title"])
        self.assertTrue((self.cwd / "x").is_dir())
        self.assertEqual([], [p.name for p in self.cwd.rglob("pwned*")])

    def test_the_password_of_the_address_reaches_the_consumer_nowhere(self):
        self.base = self.base.replace("http://", "http://robot:s3cret@")
        self.assertEqual((0, "", ""), self.run_ghfeed("-r", env={"OTHER": "s3cret"}))
        [call] = self.calls("delivered.log")
        self.assertEqual(self.base.replace("s3cret", "***") + "/releases.atom",
                         call["env"]["GHFEED_FEED"])
        self.assertEqual(call["env"]["GHFEED_FEED"], json.loads(call["stdin"])["feed"])
        self.assertNotIn("s3cret", json.dumps(call))

    def test_without_state_every_run_delivers_its_records(self):
        self.run_ghfeed("-r")
        self.run_ghfeed("-r")
        self.assertEqual(["Lantern 2.4.0: watch mode"] * 2, self.delivered_titles())

    def test_a_cron_sequence_seeds_quietly_retries_a_refusal_and_posts_nothing_twice(self):
        # First run: -n 0 seeds the state; nothing is posted, nothing printed.
        self.assertEqual((0, "", ""), self.run_ghfeed("-r", "-n", "0", "-state", "st"))
        self.assertEqual([], self.attempted_titles())
        # Two releases appear; the robot takes the older and refuses the newer.
        self.set_feeds(self.with_new_releases("v2.6.0", "v2.5.0"), self.commits)
        self.behave(**{"v2.6.0": "refuse"})
        self.assertEqual((1, f"推送发布版本时出错: {RELEASE_LINK}v2.6.0 exit status 7\n", ""),
                         self.run_ghfeed("-r", "-n", "5", "-state", "st"))
        self.assertEqual(["v2.5.0"], self.delivered_titles())
        # The robot is back: only the refused release goes, then nothing at all.
        self.behave()
        self.assertEqual((0, "", ""), self.run_ghfeed("-r", "-n", "5", "-state", "st"))
        self.assertEqual((0, "", ""), self.run_ghfeed("-r", "-n", "5", "-state", "st"))
        self.assertEqual(["v2.5.0", "v2.6.0"], self.delivered_titles())
        self.assertEqual(["v2.5.0", "v2.6.0", "v2.6.0"], self.attempted_titles())

    def test_what_was_delivered_is_kept_when_the_other_run_fails(self):
        self.run_ghfeed("-all", "-n", "0", "-state", "st")
        self.set_feeds(self.with_new_releases("v2.5.0"), None)  # the commit feed is gone
        status, out, _ = self.run_ghfeed("-all", "-state", "st")
        self.assertEqual(1, status)
        self.assertIn("\n解析提交记录时出错: ", out)
        self.set_feeds(self.with_new_releases("v2.5.0"), self.commits)
        self.assertEqual((0, "", ""), self.run_ghfeed("-all", "-state", "st"))
        self.assertEqual(["v2.5.0"], self.delivered_titles())


class Robot(http.server.ThreadingHTTPServer):
    """A WeCom group robot on loopback: records each body posted, and answers errcode 0, or the
    rate-limit errcode (with HTTP 200, as the real one does) while `refuse` holds."""

    def __init__(self):
        self.posts = []
        self.refuse = False

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, format, *args):  # noqa: A002
                pass

            def do_POST(handler):
                body = handler.rfile.read(int(handler.headers["Content-Length"]))
                self.posts.append((handler.path, json.loads(body)))
                answer = {"errcode": 45009, "errmsg": "api freq out of limit"} if self.refuse \
                    else {"errcode": 0, "errmsg": "ok"}
                data = json.dumps(answer).encode()
                handler.send_response(200)
                handler.send_header("Content-Length", str(len(data)))
                handler.end_headers()
                handler.wfile.write(data)

        super().__init__(("127.0.0.1", 0), Handler)
        threading.Thread(target=self.serve_forever, daemon=True).start()


@unittest.skipUnless(shutil.which("jq") and shutil.which("curl"), "needs jq and curl")
class WecomExample(NotifyFixture):
    """The README's worked example, examples/wecom-post, against a robot on loopback."""

    def setUp(self):
        super().setUp()
        self.robot = Robot()
        self.addCleanup(self.robot.server_close)
        self.addCleanup(self.robot.shutdown)
        self.notify = str(EXAMPLES / "wecom-post")

    def run_ghfeed(self, *args, notify=True, env=None):
        return super().run_ghfeed(*args, notify=notify, env={
            "WECOM_KEY": "k-42", "WECOM_WEBHOOK": f"http://127.0.0.1:{self.robot.server_port}/send",
            **(env or {})})

    def test_the_readme_shows_the_script_as_it_is(self):
        script = (EXAMPLES / "wecom-post").read_text()
        indented = "\n".join("    " + line if line else "" for line in script.splitlines())
        self.assertIn(indented, (EXAMPLES.parent / "README.md").read_text())

    def posted_titles(self):
        return [body["markdown"]["content"].split("\n")[0] for _, body in self.robot.posts]

    def test_a_cron_sequence_through_the_robot(self):
        self.assertEqual((0, "", ""), self.run_ghfeed("-r", "-n", "0", "-state", "st"))
        self.assertEqual([], self.robot.posts)
        hostile = 'v2.6.0 "quoted" $(touch pwned)'
        self.set_feeds(self.with_new_releases("v2.6.0", "v2.5.0")
                       .replace("<title>v2.6.0</title>", f"<title>{hostile}</title>"),
                       self.commits)
        self.robot.refuse = True
        status, out, err = self.run_ghfeed("-r", "-n", "5", "-text", "-state", "st")
        self.assertEqual(1, status)
        self.assertEqual(f"推送发布版本时出错: {RELEASE_LINK}v2.5.0 exit status 1\n", out)
        self.assertIn("api freq out of limit", err)
        self.robot.refuse = False
        self.assertEqual((0, "", ""), self.run_ghfeed("-r", "-n", "5", "-text", "-state", "st"))
        self.assertEqual((0, "", ""), self.run_ghfeed("-r", "-n", "5", "-text", "-state", "st"))
        self.assertEqual(["**v2.5.0**", "**v2.5.0**", f"**{hostile}**"], self.posted_titles())
        path, body = self.robot.posts[-1]
        self.assertEqual("/send?key=k-42", path)
        self.assertEqual("markdown", body["msgtype"])
        self.assertIn("\nNotes of v2.6.0\n", body["markdown"]["content"])
        self.assertEqual([], [p.name for p in self.cwd.rglob("pwned*")])


if __name__ == "__main__":
    main()
