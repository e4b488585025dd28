"""JSON Feed documents served over loopback HTTP and reported as releases by the whole program."""

from harness import Case, Route, case_tests, main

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

if __name__ == "__main__":
    main()
