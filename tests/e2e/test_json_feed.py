"""JSON Feed documents served over loopback HTTP and reported as releases by the whole program."""

import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

from harness import Case, Route, TestServer, binary, case_tests, command, main

JSON_FEED = "application/feed+json"

# Upper-case keys, a null item, an undated item, content_text standing in for an empty
# content_html, escapes and a lone surrogate, behind a UTF-8 byte-order mark.
FEED = b"\xef\xbb\xbf" + """{
  "version": "https://jsonfeed.org/version/1.1",
  "title": "Example",
  "Items": [
    {"id": "3", "Title": "v2.0 \\u2014 \\ud800", "url": "https://example.org/3",
     "content_html": "<p>AT&amp;T</p>", "date_published": "2024-01-15T16:30:05Z",
     "size": 1e400},
    null,
    {"id": "2", "title": "draft", "url": "https://example.org/2",
     "date_modified": "2024-01-10T00:00:00Z"},
    {"id": "1", "title": "v1.0", "URL": "https://example.org/1", "content_html": "",
     "content_text": "first\\nrelease", "date_published": "2023-12-31T20:00:00+02:00"}
  ]
}
""".encode()

BLOCKS = (
    "发布版本：v2.0 \u2014 \ufffd\n发布时间：2024-01-16 00:30:05\n发布说明：<p>AT&amp;T</p>\n"
    "版本链接：https://example.org/3\n\n"
    "发布版本：v1.0\n发布时间：2024-01-01 02:00:00\n发布说明：first\nrelease\n"
    "版本链接：https://example.org/1\n\n"
)

WRONG_TYPE = '{"items": [{"id": "1"}, {"id": 2, "title": "t"}]}'
WRONG_TYPE_MESSAGE = 'json: cannot read "items[1].id": expected a string, found a number'

CASES = [
    Case("a JSON Feed is reported as releases, undated and null items left out",
         ["-u", "{http}/feed.json", "-n", "5"],
         routes={"/feed.json": Route(headers=[("Content-Type", JSON_FEED)], body=FEED, gzip=True)},
         stdout="=== 发布版本信息 ===\n" + BLOCKS, files={"releases.atom": BLOCKS}),
    Case("a value of the wrong type fails the whole document with the reader's message",
         ["-u", "{http}/feed.json"],
         routes={"/feed.json": Route(headers=[("Content-Type", JSON_FEED)], body=WRONG_TYPE)},
         stdout=WRONG_TYPE_MESSAGE + "\n"
         "解析发布版本时出错: {http}/feed.json " + WRONG_TYPE_MESSAGE + "\n",
         status=1),
]

JsonFeedCases = case_tests("JsonFeedCases", CASES)

ATOM = b"""<?xml version="1.0" encoding="utf-8"?>
<feed xmlns="http://www.w3.org/2005/Atom"><title>t</title>
<entry><title>v1.0</title><link href="https://example.org/1"/>
<updated>2024-01-15T16:30:05Z</updated><content type="html">&lt;p&gt;x&lt;/p&gt;</content></entry>
</feed>
"""


class ModulesLoadedOnNeed(unittest.TestCase):
    """The JSON Feed reader is a module of its own, loaded only by a run that reads JSON: the
    binary alone, without its modules beside it or where a package puts them, still reads an
    Atom feed, and a JSON Feed run fails with the loader's message instead of a wrong report."""

    @classmethod
    def setUpClass(cls):
        cls.server = TestServer(routes={
            "/feed.json": Route(headers=[("Content-Type", JSON_FEED)], body=FEED),
            "/releases.atom": Route(headers=[("Content-Type", "application/atom+xml")],
                                    body=ATOM),
        })
        cls.directory = tempfile.TemporaryDirectory()
        cls.lone = Path(cls.directory.name) / "bin" / "ghfeed"
        cls.lone.parent.mkdir()
        shutil.copy2(binary(), cls.lone)

    @classmethod
    def tearDownClass(cls):
        cls.server.close()
        cls.directory.cleanup()

    def run_lone(self, path: str) -> subprocess.CompletedProcess:
        argv = command(["-u", f"http://127.0.0.1:{self.server.http_port}{path}", "-n", "1"])
        argv[argv.index(binary())] = str(self.lone)
        return subprocess.run(argv, cwd=self.directory.name, capture_output=True, timeout=60)

    def test_an_atom_feed_needs_no_module(self):
        done = self.run_lone("/releases.atom")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("发布版本：v1.0\n".encode(), done.stdout)

    def test_a_json_feed_without_its_module_fails_with_the_loaders_message(self):
        done = self.run_lone("/feed.json")
        self.assertEqual(done.returncode, 1)
        self.assertRegex(done.stderr.decode(),
                         r"^ghfeed: .*/ghfeed-json-feed[a-z-]*\.so: cannot open shared object file")

if __name__ == "__main__":
    main()
