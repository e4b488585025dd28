"""Runs against the loopback server: run order, headings, fetch-error lines, report files and exit
statuses as a whole program.
"""

import os
from pathlib import Path

from harness import Case, Route, case_tests, main

ATOM = "application/atom+xml; charset=utf-8"

RELEASES = """<?xml version="1.0" encoding="UTF-8"?>
<feed xmlns="http://www.w3.org/2005/Atom">
  <title>Release notes from r</title>
  <entry>
    <updated>2024-01-15T16:30:05Z</updated>
    <link rel="alternate" type="text/html" href="https://github.com/o/r/releases/tag/v1.2.0"/>
    <title>v1.2.0</title>
    <content type="html">&lt;p&gt;Fixes &amp;amp; speed-ups&lt;/p&gt;</content>
  </entry>
  <entry>
    <published>2023-12-31T20:00:00Z</published>
    <updated>2024-01-02T00:00:00Z</updated>
    <link rel="alternate" type="text/html" href="https://github.com/o/r/releases/tag/v1.1.0"/>
    <title>v1.1.0</title>
    <content type="html">&lt;h2&gt;What&#39;s Changed&lt;/h2&gt;
&lt;ul&gt;
&lt;li&gt;100% more &lt;code&gt;%s&lt;/code&gt;&lt;/li&gt;
&lt;/ul&gt;</content>
  </entry>
  <entry>
    <updated>2023-06-01T00:00:00+08:00</updated>
    <link rel="alternate" type="text/html" href="https://github.com/o/r/releases/tag/v1.0.0"/>
    <title>v1.0.0</title>
    <content>No content.</content>
  </entry>
</feed>
"""

COMMITS = """<?xml version="1.0" encoding="UTF-8"?>
<feed xmlns="http://www.w3.org/2005/Atom">
  <title>Recent Commits to r:main</title>
  <entry>
    <link type="text/html" rel="alternate" href="https://github.com/o/r/commit/aaa"/>
    <title>
        Fix the parser (#12)
    </title>
    <updated>2024-01-15T10:00:59Z</updated>
    <content type="html">&lt;pre&gt;Fix the parser (#12)&lt;/pre&gt;</content>
  </entry>
  <entry>
    <link type="text/html" rel="alternate" href="https://github.com/o/r/commit/bbb"/>
    <title>
        Add a test
    </title>
    <updated>2024-01-14T09:00:00Z</updated>
  </entry>
</feed>
"""

RELEASE_BLOCKS = [
    "发布版本：v1.2.0\n发布时间：2024-01-16 00:30:05\n发布说明：<p>Fixes &amp; speed-ups</p>\n"
    "版本链接：https://github.com/o/r/releases/tag/v1.2.0\n\n",
    "发布版本：v1.1.0\n发布时间：2024-01-01 04:00:00\n"
    "发布说明：<h2>What's Changed</h2>\n<ul>\n<li>100% more <code>%s</code></li>\n</ul>\n"
    "版本链接：https://github.com/o/r/releases/tag/v1.1.0\n\n",
    "发布版本：v1.0.0\n发布时间：2023-06-01 00:00:00\n发布说明：No content.\n"
    "版本链接：https://github.com/o/r/releases/tag/v1.0.0\n\n",
]
COMMIT_BLOCKS = [
    "提交说明：Fix the parser (#12)\n提交时间：2024-01-15 18:00:59\n"
    "详细链接：https://github.com/o/r/commit/aaa\n\n",
    "提交说明：Add a test\n提交时间：2024-01-14 17:00:00\n详细链接：https://github.com/o/r/commit/bbb\n\n",
]
RELEASE_HEADING = "=== 发布版本信息 ===\n"
COMMIT_HEADING = "=== 提交记录信息 ===\n"

FEEDS = {
    "/o/r/releases.atom": Route(headers=[("Content-Type", ATOM)], body=RELEASES),
    "/o/r/commits.atom": Route(headers=[("Content-Type", ATOM)], body=COMMITS),
}
NOT_FOUND = Route(status=404, reason="Not Found", body="Not Found")


def with_routes(**changes):
    routes = dict(FEEDS)
    for path, route in changes.items():
        routes["/o/r/" + path.replace("_", ".")] = route
    return routes


def stale_reports(directory):
    def setup(cwd: Path) -> None:
        (cwd / directory).mkdir(exist_ok=True)
        (cwd / directory / "releases.atom").write_text("stale\n")
        (cwd / directory / "commits.atom").write_text("stale\n")
    return setup


def release_file_is_full(cwd: Path) -> None:
    os.symlink("/dev/full", cwd / "releases.atom")
    (cwd / "commits.atom").write_text("stale\n")


def targets(*expected):
    def check(test, result):
        test.assertEqual(list(expected), [r.target for r in result.requests], "requests")
    return check


CASES = [
    Case("both runs write their reports, release run first",
         ["-u", "{http}/o/r", "-all", "-n", "2", "-o", "out"], routes=FEEDS,
         setup=stale_reports("out"),
         stdout=RELEASE_HEADING + "".join(RELEASE_BLOCKS[:2]) + COMMIT_HEADING
         + "".join(COMMIT_BLOCKS),
         files={"out/releases.atom": "".join(RELEASE_BLOCKS[:2]),
                "out/commits.atom": "".join(COMMIT_BLOCKS)},
         check=targets("/o/r/releases.atom", "/o/r/commits.atom")),
    Case("the report clock is UTC+8 whatever the local zone",
         ["-u", "{http}/o/r/", "-c", "-n", "5"], routes=FEEDS, tz="America/New_York",
         stdout=COMMIT_HEADING + "".join(COMMIT_BLOCKS),
         files={"commits.atom": "".join(COMMIT_BLOCKS)}, check=targets("/o/r/commits.atom")),
    Case("no run option reads the address as given",
         ["-u", "{http}/o/r/releases.atom?x=1"], routes=FEEDS,
         stdout=RELEASE_HEADING + RELEASE_BLOCKS[0], files={"releases.atom": RELEASE_BLOCKS[0]},
         check=targets("/o/r/releases.atom?x=1")),
    Case("a limit of 0 empties the files and writes no block",
         ["-u", "{http}/o/r", "-all", "-n", "0"], routes=FEEDS, setup=stale_reports("."),
         stdout=RELEASE_HEADING + COMMIT_HEADING,
         files={"releases.atom": "", "commits.atom": ""}),

    # Failures end the runs with exit status 1.
    Case("a failed release fetch: no heading, no commit run, no file touched",
         ["-u", "{http}/o/r", "-all"], routes=with_routes(releases_atom=NOT_FOUND),
         setup=stale_reports("."),
         stdout="http error: 404 Not Found\n"
         "解析发布版本时出错: {http}/o/r/releases.atom http error: 404 Not Found\n",
         status=1, check=targets("/o/r/releases.atom")),
    Case("a failed commit fetch names the completed address; the release report is complete",
         ["-u", "{http}/o/r", "-all"], routes=with_routes(commits_atom=NOT_FOUND),
         setup=stale_reports("."),
         stdout=RELEASE_HEADING + RELEASE_BLOCKS[0] + "http error: 404 Not Found\n"
         "解析提交记录时出错: {http}/o/r/releases.atom http error: 404 Not Found\n",
         files={"releases.atom": RELEASE_BLOCKS[0], "commits.atom": "stale\n"}, status=1),
    # It once named ADDRESS/releases.atom, or ADDRESS/commits.atom, feeds never read.
    Case("with -branch a failed commit fetch names the branch's feed that was read",
         ["-u", "{http}/o/r", "-all", "-branch", "dev"], routes=FEEDS,
         setup=stale_reports("."),
         stdout=RELEASE_HEADING + RELEASE_BLOCKS[0] + "http error: 404 Not Found\n"
         "解析提交记录时出错: {http}/o/r/commits/dev.atom http error: 404 Not Found\n",
         files={"releases.atom": RELEASE_BLOCKS[0], "commits.atom": "stale\n"}, status=1,
         check=targets("/o/r/releases.atom", "/o/r/commits/dev.atom")),
    Case("a missing output directory: the open message, no commit run",
         ["-u", "{http}/o/r", "-all", "-o", "missing/"], routes=FEEDS,
         stdout=RELEASE_HEADING
         + "创建或清空发布版本文件时出错: open missing/releases.atom: no such file or directory\n",
         files={"missing": None}, status=1, check=targets("/o/r/releases.atom")),
    Case("a report file on a full device: the first block, the write message, no commit run",
         ["-u", "{http}/o/r", "-all", "-n", "3"], routes=FEEDS, setup=release_file_is_full,
         stdout=RELEASE_HEADING + RELEASE_BLOCKS[0]
         + "写入发布版本文件时出错: write releases.atom: no space left on device\n",
         status=1, check=targets("/o/r/releases.atom")),
    Case("-u -r takes -r as an address without a scheme",
         ["-u", "-r"],
         stdout='Get "-r": unsupported protocol scheme ""\n'
         '解析发布版本时出错: -r Get "-r": unsupported protocol scheme ""\n',
         status=1, check=targets()),
    Case("the fetch-error line hides the password of the address",
         ["-u", "http://alice:s3cret@127.0.0.1:{http_port}/o/r", "-all"],
         routes=with_routes(releases_atom=Route(status=401, reason="Unauthorized")),
         stdout="http error: 401 Unauthorized\n"
         "解析发布版本时出错: http://alice:***@127.0.0.1:{http_port}/o/r/releases.atom "
         "http error: 401 Unauthorized\n",
         status=1),
]

RunControlCases = case_tests("RunControlCases", CASES)

if __name__ == "__main__":
    main()
