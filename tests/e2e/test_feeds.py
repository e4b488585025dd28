"""Reading feeds into report blocks as a whole program: GitHub's Atom feeds of releases and
commits, the entry-field and namespace rules, xml:base, documents that fail as a whole, and RSS
and JSON Feed documents given by their full address without a run option."""

import os
from pathlib import Path

from harness import Case, Route, case_tests, main

ATOM = [("Content-Type", "application/atom+xml; charset=utf-8")]
RSS = [("Content-Type", "application/rss+xml")]
JSON = [("Content-Type", "application/feed+json")]
RELEASE_HEADING = "=== 发布版本信息 ===\n"
COMMIT_HEADING = "=== 提交记录信息 ===\n"
DATA = Path(__file__).resolve().parent.parent / "data"


def release(tag, time, notes, link):
    return f"发布版本：{tag}\n发布时间：{time}\n发布说明：{notes}\n版本链接：{link}\n\n"


def commit(title, time, link):
    return f"提交说明：{title}\n提交时间：{time}\n详细链接：{link}\n\n"


def failure(text, address, run="发布版本"):
    """The error text line, then run control's fetch-error line with it."""
    return f"{text}\n解析{run}时出错: {address} {text}\n"


def atom(entries, root_attributes=""):
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            f'<feed xmlns="http://www.w3.org/2005/Atom"{root_attributes}>\n'
            "  <title>t</title>\n" + entries + "</feed>\n")


# As GitHub serves them: releases newest first with escaped HTML notes, one without notes, one
# without any date; commits with titles wrapped in white space and a <pre> content.
GITHUB_RELEASES = """<?xml version="1.0" encoding="UTF-8"?>
<feed xmlns="http://www.w3.org/2005/Atom" xmlns:media="http://search.yahoo.com/mrss/" xml:lang="en-US">
  <id>tag:github.com,2008:https://github.com/o/r/releases</id>
  <link type="text/html" rel="alternate" href="https://github.com/o/r/releases"/>
  <link type="application/atom+xml" rel="self" href="https://github.com/o/r/releases.atom"/>
  <title>Release notes from r</title>
  <updated>2024-03-01T12:00:00Z</updated>
  <entry>
    <id>tag:github.com,2008:Repository/1/v2.0.0</id>
    <updated>2024-03-01T12:00:00Z</updated>
    <link rel="alternate" type="text/html" href="https://github.com/o/r/releases/tag/v2.0.0"/>
    <title>v2.0.0: R&amp;D</title>
    <content type="html">&lt;h2&gt;What&#39;s Changed&lt;/h2&gt;
&lt;ul&gt;
&lt;li&gt;Read &lt;code&gt;&amp;amp;&lt;/code&gt; in names by &lt;a class=&quot;user-mention notranslate&quot; href=&quot;https://github.com/mei&quot;&gt;@mei&lt;/a&gt; in &lt;a class=&quot;issue-link js-issue-link&quot; href=&quot;https://github.com/o/r/pull/7&quot;&gt;#7&lt;/a&gt;&lt;/li&gt;
&lt;/ul&gt;</content>
    <author>
      <name>mei</name>
    </author>
    <media:thumbnail height="30" width="30" url="https://avatars.githubusercontent.com/u/1?s=60&amp;v=4"/>
  </entry>
  <entry>
    <id>tag:github.com,2008:Repository/1/nightly</id>
    <link rel="alternate" type="text/html" href="https://github.com/o/r/releases/tag/nightly"/>
    <title>nightly</title>
    <content>No content.</content>
  </entry>
  <entry>
    <id>tag:github.com,2008:Repository/1/v1.0.0</id>
    <updated>2024-02-29T20:30:00Z</updated>
    <link rel="alternate" type="text/html" href="https://github.com/o/r/releases/tag/v1.0.0"/>
    <title>v1.0.0</title>
    <content>No content.</content>
  </entry>
</feed>
"""
GITHUB_RELEASE_BLOCKS = [
    release("v2.0.0: R&D", "2024-03-01 20:00:00",
            "<h2>What's Changed</h2>\n<ul>\n<li>Read <code>&amp;</code> in names by "
            '<a class="user-mention notranslate" href="https://github.com/mei">@mei</a> in '
            '<a class="issue-link js-issue-link" href="https://github.com/o/r/pull/7">#7</a></li>'
            "\n</ul>",
            "https://github.com/o/r/releases/tag/v2.0.0"),
    release("v1.0.0", "2024-03-01 04:30:00", "No content.",
            "https://github.com/o/r/releases/tag/v1.0.0"),
]
GITHUB_COMMITS = """<?xml version="1.0" encoding="UTF-8"?>
<feed xmlns="http://www.w3.org/2005/Atom" xmlns:media="http://search.yahoo.com/mrss/" xml:lang="en-US">
  <id>tag:github.com,2008:/o/r/commits/main</id>
  <link type="text/html" rel="alternate" href="https://github.com/o/r/commits/main"/>
  <title>Recent Commits to r:main</title>
  <updated>2024-03-01T11:00:00Z</updated>
  <entry>
    <id>tag:github.com,2008:Grit::Commit/aaa</id>
    <link type="text/html" rel="alternate" href="https://github.com/o/r/commit/aaa"/>
    <title>
        fix: keep &quot;&amp;&quot; in names (#7)
    </title>
    <updated>2024-03-01T11:00:00Z</updated>
    <author>
      <name>mei</name>
      <uri>https://github.com/mei</uri>
    </author>
    <content type="html">
      &lt;pre style=&#39;white-space:pre-wrap;width:81ex&#39;&gt;fix: keep &amp;quot;&amp;amp;&amp;quot; in names (#7)&lt;/pre&gt;
    </content>
  </entry>
  <entry>
    <id>tag:github.com,2008:Grit::Commit/bbb</id>
    <link type="text/html" rel="alternate" href="https://github.com/o/r/commit/bbb"/>
    <title>
        Initial commit
    </title>
    <updated>2024-02-28T16:00:00Z</updated>
  </entry>
</feed>
"""
GITHUB_COMMIT_BLOCKS = [
    commit('fix: keep "&" in names (#7)', "2024-03-01 19:00:00", "https://github.com/o/r/commit/aaa"),
    commit("Initial commit", "2024-02-29 00:00:00", "https://github.com/o/r/commit/bbb"),
]
GITHUB = {
    "/o/r/releases.atom": Route(headers=ATOM, body=GITHUB_RELEASES),
    "/o/r/commits.atom": Route(headers=ATOM, body=GITHUB_COMMITS),
}

# One entry per rule: published over updated, a readable date over an unreadable one, the first
# alternate link, the title element over a Dublin Core title, content never from the summary.
FIELD_RULES = atom("""  <entry>
    <title>published wins</title>
    <updated>2024-05-02T00:00:00Z</updated>
    <published>2024-05-01T00:00:00Z</published>
    <link rel="self" href="https://h/self"/>
    <link rel="Alternate" href="https://h/capital"/>
    <link rel="alternate" href="https://h/one"/>
    <link href="https://h/two"/>
  </entry>
  <entry xmlns:dc="http://purl.org/dc/elements/1.1/">
    <dc:title>not this</dc:title>
    <title>unreadable published</title>
    <published>someday</published>
    <updated>2024-05-03T01:02:03+08:00</updated>
    <summary>not the notes</summary>
    <link rel="related" href="https://h/related"/>
  </entry>
  <entry>
    <title>undated</title>
    <published></published>
  </entry>
""")
FIELD_RULE_BLOCKS = [
    release("published wins", "2024-05-01 08:00:00", "", "https://h/one"),
    release("unreadable published", "2024-05-03 01:02:03", "", ""),
]

PREFIXED_ATOM = """<?xml version="1.0"?>
<a:feed xmlns:a="http://www.w3.org/2005/Atom">
  <a:entry><a:title>t</a:title><a:updated>2024-01-01T00:00:00Z</a:updated></a:entry>
</a:feed>
"""

# The root's base is a directory for the entries' links; an entry's own base holds for it and
# for the links in its notes.
XML_BASE = atom("""  <entry>
    <title>v1</title>
    <updated>2024-01-01T00:00:00Z</updated>
    <link href="tag/v1"/>
  </entry>
  <entry xml:base="/mirror/">
    <title>v2</title>
    <updated>2024-01-02T00:00:00Z</updated>
    <link href="tag/v 2"/>
    <content type="html">&lt;img src="shot.png"&gt;</content>
  </entry>
""", root_attributes=' xml:base="https://example.org/o/r/releases"')
XML_BASE_BLOCKS = [
    release("v1", "2024-01-01 08:00:00", "", "https://example.org/o/r/releases/tag/v1"),
    release("v2", "2024-01-02 08:00:00", '<img src="https://example.org/mirror/shot.png"/>',
            "https://example.org/mirror/tag/v%202"),
]

BAD_ESCAPE = atom("""  <entry>
    <title>v1</title>
    <updated>2024-01-01T00:00:00Z</updated>
    <link href="https://github.com/o/r/releases/tag/v1"/>
  </entry>
  <entry>
    <title>v2</title>
    <updated>2024-01-02T00:00:00Z</updated>
    <link rel="alternate" href="https://github.com/o/r/releases/tag/100%zz"/>
  </entry>
""")
BAD_ESCAPE_TEXT = ('parse "https://github.com/o/r/releases/tag/100%zz": '
                   'invalid URL escape "%zz"')

RSS_20 = """<?xml version="1.0" encoding="UTF-8"?>
<rss version="2.0" xmlns:content="http://purl.org/rss/1.0/modules/content/"
     xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:atom="http://www.w3.org/2005/Atom">
  <channel>
    <title>Site</title>
    <link>https://example.org/</link>
    <atom:link href="https://example.org/feed.xml" rel="self" type="application/rss+xml"/>
    <item>
      <title>AT&amp;T&nbsp;news</title>
      <link>https://example.org/att?a=1&amp;b=2</link>
      <description>never the notes</description>
      <content:encoded><![CDATA[<p>Full <b>text</b></p>]]></content:encoded>
      <pubDate>Mon, 15 Jan 2024 16:30:05 +0800</pubDate>
    </item>
    <item>
      <title></title>
      <dc:title>Dublin Core title</dc:title>
      <link href="https://example.org/by-href"/>
      <pubDate>not a date</pubDate>
      <dc:date>2024-01-14T09:00:00Z</dc:date>
    </item>
    <item>
      <title>undated</title>
    </item>
  </channel>
</rss>
"""
RSS_20_BLOCKS = [
    release("AT&T\u00a0news", "2024-01-15 16:30:05", "<p>Full <b>text</b></p>",
            "https://example.org/att?a=1&b=2"),
    release("Dublin Core title", "2024-01-14 17:00:00", "", "https://example.org/by-href"),
]

DEBIAN_BLOCK = release("Updated Debian 11: 11.6 released", "2022-12-17 08:00:00", "",
                       "https://www.debian.org/News/2022/20221217")
RSS_CUT = RSS_20[:RSS_20.index("<title>undated")]  # ends inside the third item

JSON_FEED = """{
  "version": "https://jsonfeed.org/version/1.1",
  "title": "Site",
  "items": [
    {"id": "1", "title": "First", "content_html": "<p>one</p>", "url": "https://example.org/1",
     "date_published": "2024-01-15T16:30:05+08:00"},
    {"id": "2", "title": "Modified only", "url": "https://example.org/2",
     "date_modified": "2024-01-16T00:00:00Z"},
    {"id": "3", "title": "Plain", "content_html": "", "content_text": "two",
     "url": "https://example.org/3", "date_published": "2024-01-14T00:00:00Z"}
  ]
}
"""
JSON_FEED_BLOCKS = [
    release("First", "2024-01-15 16:30:05", "<p>one</p>", "https://example.org/1"),
    release("Plain", "2024-01-14 08:00:00", "two", "https://example.org/3"),
]

# Feeds in UTF-16 with a byte-order mark, as XML allows; their declared label is not read. The
# dates show the RFC 822 US zone names (report clock UTC+8) and an offset out of range, which
# reads as no date.
UTF16_RSS = """<?xml version="1.0" encoding="UTF-16"?>
<rss version="2.0" xmlns:content="http://purl.org/rss/1.0/modules/content/">
  <channel>
    <title>站点</title>
    <item>
      <title>版本 1.0 发布</title>
      <link>https://example.org/1</link>
      <content:encoded>说明 é 😀</content:encoded>
      <pubDate>Tue, 01 Oct 2019 14:30:00 PST</pubDate>
    </item>
    <item>
      <title>offset out of range</title>
      <link>https://example.org/2</link>
      <pubDate>2024-01-15T10:00:00+99:00</pubDate>
    </item>
  </channel>
</rss>
"""
UTF16_RSS_BLOCKS = [
    release("版本 1.0 发布", "2019-10-02 06:30:00", "说明 é 😀", "https://example.org/1"),
]
UTF16_ATOM = atom("""  <entry>
    <title>v2.0 “引号”</title>
    <updated>Tue, 16 Jan 2024 10:00 EST</updated>
    <link href="https://example.org/v2.0"/>
    <content>é</content>
  </entry>
""").replace('encoding="UTF-8"', 'encoding="windows-1252"')
UTF16_ATOM_BLOCKS = [
    release("v2.0 “引号”", "2024-01-16 23:00:00", "é", "https://example.org/v2.0"),
]


def release_file_is_full(cwd: Path) -> None:
    os.symlink("/dev/full", cwd / "releases.atom")


CASES = [
    # GitHub's Atom feeds.
    Case("GitHub's releases and commits feeds give the exact blocks, undated entries left out",
         ["-u", "{http}/o/r", "-all", "-n", "5"], routes=GITHUB,
         stdout=RELEASE_HEADING + "".join(GITHUB_RELEASE_BLOCKS) + COMMIT_HEADING
         + "".join(GITHUB_COMMIT_BLOCKS),
         files={"releases.atom": "".join(GITHUB_RELEASE_BLOCKS),
                "commits.atom": "".join(GITHUB_COMMIT_BLOCKS)}),
    Case("a releases.atom report path linked to /dev/full: the first block, then the message",
         ["-u", "{http}/o/r", "-r", "-n", "5"], routes=GITHUB, setup=release_file_is_full,
         stdout=RELEASE_HEADING + GITHUB_RELEASE_BLOCKS[0]
         + "写入发布版本文件时出错: write releases.atom: no space left on device\n",
         status=1),

    # Atom entry fields, namespaces and bases.
    Case("the entry-field rules", ["-u", "{http}/f.atom", "-n", "5"],
         routes={"/f.atom": Route(headers=ATOM, body=FIELD_RULES)},
         stdout=RELEASE_HEADING + "".join(FIELD_RULE_BLOCKS),
         files={"releases.atom": "".join(FIELD_RULE_BLOCKS)}),
    Case("Atom elements written with a prefix give no entries", ["-u", "{http}/f.atom"],
         routes={"/f.atom": Route(headers=ATOM, body=PREFIXED_ATOM)},
         stdout=RELEASE_HEADING, files={"releases.atom": ""}),
    Case("xml:base resolves entry links and the links in release notes",
         ["-u", "{http}/f.atom", "-n", "5"],
         routes={"/f.atom": Route(headers=ATOM, body=XML_BASE)},
         stdout=RELEASE_HEADING + "".join(XML_BASE_BLOCKS),
         files={"releases.atom": "".join(XML_BASE_BLOCKS)}),
    Case("an invalid escape in a link fails the whole document, no report file",
         ["-u", "{http}/o/r", "-all"],
         routes={"/o/r/releases.atom": Route(headers=ATOM, body=BAD_ESCAPE)},
         stdout=failure(BAD_ESCAPE_TEXT, "{http}/o/r/releases.atom"), status=1,
         files={"releases.atom": None, "commits.atom": None}),
    Case("an invalid escape in the commit feed: the release report stays complete",
         ["-u", "{http}/o/r", "-all", "-n", "1"],
         routes=dict(GITHUB, **{"/o/r/commits.atom": Route(headers=ATOM, body=BAD_ESCAPE)}),
         stdout=RELEASE_HEADING + GITHUB_RELEASE_BLOCKS[0]
         + failure(BAD_ESCAPE_TEXT, "{http}/o/r/releases.atom", run="提交记录"),
         status=1, files={"releases.atom": GITHUB_RELEASE_BLOCKS[0], "commits.atom": None}),

    # RSS and JSON Feed documents, read as releases without a run option.
    Case("RSS 2.0 items as release blocks", ["-u", "{http}/feed.xml", "-n", "5"],
         routes={"/feed.xml": Route(headers=RSS, body=RSS_20)},
         stdout=RELEASE_HEADING + "".join(RSS_20_BLOCKS),
         files={"releases.atom": "".join(RSS_20_BLOCKS)}),
    Case("an RDF Site Summary item after the channel, dated by its Dublin Core date",
         ["-u", "{http}/news.rdf"],
         routes={"/news.rdf": Route(
             headers=RSS, body=(DATA / "rdf_item_after_channel_dc_date.rdf").read_bytes())},
         stdout=RELEASE_HEADING + DEBIAN_BLOCK, files={"releases.atom": DEBIAN_BLOCK}),
    Case("an RSS document that ends inside an item fails whole", ["-u", "{http}/feed.xml"],
         routes={"/feed.xml": Route(headers=RSS, body=RSS_CUT)},
         stdout=failure(f"XML syntax error on line {RSS_CUT.count(chr(10)) + 1}: unexpected EOF",
                        "{http}/feed.xml"),
         status=1, files={"releases.atom": None}),
    Case("JSON Feed items as release blocks", ["-u", "{http}/feed.json", "-n", "5"],
         routes={"/feed.json": Route(headers=JSON, body=JSON_FEED)},
         stdout=RELEASE_HEADING + "".join(JSON_FEED_BLOCKS),
         files={"releases.atom": "".join(JSON_FEED_BLOCKS)}),
    Case("a UTF-16 LE RSS feed with its byte-order mark", ["-u", "{http}/feed.xml", "-n", "5"],
         routes={"/feed.xml": Route(headers=RSS,
                                    body=b"\xff\xfe" + UTF16_RSS.encode("utf-16-le"))},
         stdout=RELEASE_HEADING + "".join(UTF16_RSS_BLOCKS),
         files={"releases.atom": "".join(UTF16_RSS_BLOCKS)}),
    Case("a UTF-16 BE Atom feed whose declaration names another encoding",
         ["-u", "{http}/f.atom", "-n", "5"],
         routes={"/f.atom": Route(headers=ATOM,
                                  body=b"\xfe\xff" + UTF16_ATOM.encode("utf-16-be"))},
         stdout=RELEASE_HEADING + "".join(UTF16_ATOM_BLOCKS),
         files={"releases.atom": "".join(UTF16_ATOM_BLOCKS)}),
]

FeedCases = case_tests("FeedCases", CASES)

if __name__ == "__main__":
    main()
