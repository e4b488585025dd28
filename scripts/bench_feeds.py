#!/usr/bin/env python3
"""The one generator of benchmark feeds, the same bytes on every run (fixed seeds):

  releases.atom       10,000 GitHub-style release entries, escaped HTML notes of 2 to 4 KB
  commits.atom        10,000 GitHub-style commit entries, titles wrapped in white space
  rss.xml             RSS 2.0, 10,000 items with content:encoded
  feed.json           JSON Feed 1.1, 10,000 items with content_html
  small.atom          15 release entries, the size of the feed a cron run fetches
  other/              feeds of the same kinds with other entry sizes, markup and date styles
                      (scripts/bench_other_feeds.py)

    scripts/bench_feeds.py DIRECTORY            # all of them into DIRECTORY
    scripts/bench_feeds.py --releases N FILE    # a releases.atom of N entries (bench/ programs)
"""

import html
import json
import random
import sys
from datetime import datetime, timezone
from pathlib import Path

from bench_other_feeds import write_other_feeds

WORDS = ("fix add update remove parser cache network build release support memory speed test "
         "docs config option error handle stream buffer timeout retry install package module "
         "refactor improve allow prevent report entry feed client server crash leak race "
         "unicode encoding latency throughput window linux arm").split()


def sentence(rng: random.Random, low: int = 4, high: int = 12) -> str:
    words = [rng.choice(WORDS) for _ in range(rng.randint(low, high))]
    return " ".join(words).capitalize()


def release_notes(rng: random.Random, repo: str, target: int, relative: bool = False) -> str:
    """HTML release notes of about `target` bytes once escaped."""
    site = "" if relative else f"https://github.com/{repo}/"
    parts = [f'<h2>What&#39;s Changed</h2>\n<ul>\n']
    size = 0
    while size < target:
        number = rng.randint(1, 9999)
        user = rng.choice(WORDS) + str(rng.randint(1, 99))
        line = (f'<li>{html.escape(sentence(rng))} by <a class="user-mention notranslate" '
                f'href="{site}{"../" if relative else "https://github.com/"}{user}">@{user}</a> '
                f'in <a class="issue-link" href="{site}pull/{number}">#{number}</a></li>\n')
        if rng.random() < 0.1:
            line += (f'<li><img src="{"" if relative else site}assets/{number}.png" alt="shot"> '
                     f'<code>{rng.choice(WORDS)}()</code> &amp; more</li>\n')
        parts.append(line)
        size += len(html.escape(line, quote=True))
    parts.append("</ul>\n<p><strong>Full Changelog</strong>: "
                 f'<a href="{site}compare/v1...v2"><tt>v1...v2</tt></a></p>')
    return "".join(parts)


def stamp(i: int) -> str:
    # Newest first, one release every few hours, all within 2021-2026.
    seconds = 1_780_000_000 - i * 1_337
    return datetime.fromtimestamp(seconds, timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")


def atom_head(repo: str, kind: str, base: str = "") -> str:
    base_attribute = f' xml:base="{base}"' if base else ""
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<feed xmlns="http://www.w3.org/2005/Atom" xmlns:media="http://search.yahoo.com/mrss/"'
            f' xml:lang="en-US"{base_attribute}>\n'
            f'  <id>tag:github.com,2008:https://github.com/{repo}/{kind}</id>\n'
            f'  <link type="text/html" rel="alternate" href="https://github.com/{repo}/{kind}"/>\n'
            f'  <link type="application/atom+xml" rel="self" href="https://github.com/{repo}/{kind}.atom"/>\n'
            f'  <title>Release notes from {repo.split("/")[1]}</title>\n'
            f'  <updated>{stamp(0)}</updated>\n')


def releases(count: int, seed: int, base: bool = False) -> str:
    rng = random.Random(seed)
    repo = "example-org/widget"
    out = [atom_head(repo, "releases", f"https://github.com/{repo}/releases/" if base else "")]
    for i in range(count):
        tag = f"v{(count - i) // 100}.{(count - i) // 10 % 10}.{(count - i) % 10}"
        notes = release_notes(rng, repo, rng.randint(2200, 3300) - 250, relative=base)
        link = f"tag/{tag}" if base else f"https://github.com/{repo}/releases/tag/{tag}"
        out.append(
            "  <entry>\n"
            f"    <id>tag:github.com,2008:Repository/677151013/{tag}</id>\n"
            f"    <updated>{stamp(i)}</updated>\n"
            f'    <link rel="alternate" type="text/html" href="{link}"/>\n'
            f"    <title>{tag}</title>\n"
            f'    <content type="html">{html.escape(notes, quote=True)}</content>\n'
            "    <author>\n      <name>octocat</name>\n    </author>\n"
            '    <media:thumbnail height="30" width="30" '
            'url="https://avatars.githubusercontent.com/u/595561?s=60&amp;v=4"/>\n'
            "  </entry>\n")
    out.append("</feed>\n")
    return "".join(out)


def commits(count: int, seed: int) -> str:
    rng = random.Random(seed)
    repo = "example-org/widget"
    out = [atom_head(repo, "commits/main")]
    for i in range(count):
        sha = "%040x" % rng.getrandbits(160)
        title = sentence(rng) + f" (#{rng.randint(1, 9999)})"
        body = "\n\n".join("* " + sentence(rng, 6, 20) for _ in range(rng.randint(0, 6)))
        pre = (f"<pre style='white-space:pre-wrap;width:81ex'>{html.escape(title)}"
               f"\n\n{html.escape(body)}</pre>")
        out.append(
            "  <entry>\n"
            f"    <id>tag:github.com,2008:Grit::Commit/{sha}</id>\n"
            f'    <link type="text/html" rel="alternate" href="https://github.com/{repo}/commit/{sha}"/>\n'
            f"    <title>\n        {html.escape(title)}\n    </title>\n"
            f"    <updated>{stamp(i)}</updated>\n"
            '    <media:thumbnail height="30" width="30" '
            'url="https://avatars.githubusercontent.com/u/25167721?s=30&amp;v=4"/>\n'
            "    <author>\n      <name>octocat</name>\n      <uri>https://github.com/octocat</uri>\n"
            "    </author>\n"
            f'    <content type="html">\n      {html.escape(pre, quote=True)}\n    </content>\n'
            "  </entry>\n")
    out.append("</feed>\n")
    return "".join(out)


def rfc1123(i: int) -> str:
    return datetime.fromtimestamp(1_780_000_000 - i * 1_337, timezone.utc).strftime(
        "%a, %d %b %Y %H:%M:%S GMT")


def rss(count: int, seed: int) -> str:
    rng = random.Random(seed)
    out = ['<?xml version="1.0" encoding="UTF-8"?>\n'
           '<rss version="2.0" xmlns:content="http://purl.org/rss/1.0/modules/content/" '
           'xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:atom="http://www.w3.org/2005/Atom">\n'
           "<channel>\n  <title>Widget news</title>\n  <link>https://example.com/</link>\n"
           "  <description>News about widgets</description>\n"
           '  <atom:link href="https://example.com/feed.xml" rel="self" type="application/rss+xml"/>\n']
    for i in range(count):
        notes = release_notes(rng, "example-org/widget", rng.randint(1024, 3072))
        out.append(
            "  <item>\n"
            f"    <title>{html.escape(sentence(rng))}</title>\n"
            f"    <link>https://example.com/posts/{i}</link>\n"
            f'    <guid isPermaLink="false">post-{i}</guid>\n'
            f"    <pubDate>{rfc1123(i)}</pubDate>\n"
            f"    <dc:creator>octocat</dc:creator>\n"
            f"    <description>{html.escape(sentence(rng, 10, 30))}</description>\n"
            f"    <content:encoded>{html.escape(notes)}</content:encoded>\n"
            "  </item>\n")
    out.append("</channel>\n</rss>\n")
    return "".join(out)


def json_feed(count: int, seed: int) -> str:
    rng = random.Random(seed)
    items = []
    for i in range(count):
        items.append({
            "id": str(i),
            "url": f"https://example.com/posts/{i}",
            "title": sentence(rng),
            "content_html": release_notes(rng, "example-org/widget", rng.randint(1024, 3072)),
            "summary": sentence(rng, 10, 30),
            "date_published": stamp(i).replace("Z", "+00:00"),
            "tags": [rng.choice(WORDS) for _ in range(3)],
            "authors": [{"name": "octocat", "url": "https://github.com/octocat"}],
        })
    feed = {"version": "https://jsonfeed.org/version/1.1", "title": "Widget news",
            "home_page_url": "https://example.com/", "feed_url": "https://example.com/feed.json",
            "items": items}
    return json.dumps(feed, ensure_ascii=False, indent=1)


FEEDS = {
    "releases.atom": lambda: releases(10_000, 1),
    "commits.atom": lambda: commits(10_000, 2),
    "rss.xml": lambda: rss(10_000, 3),
    "feed.json": lambda: json_feed(10_000, 4),
    "small.atom": lambda: releases(15, 6),
}


def main() -> None:
    if len(sys.argv) == 4 and sys.argv[1] == "--releases":
        Path(sys.argv[3]).write_bytes(releases(int(sys.argv[2]), 1).encode())
        return
    if len(sys.argv) != 2:
        sys.exit(f"usage: {sys.argv[0]} DIRECTORY | --releases N FILE")
    directory = Path(sys.argv[1])
    directory.mkdir(parents=True, exist_ok=True)
    for name, make in FEEDS.items():
        (directory / name).write_bytes(make().encode())
    write_other_feeds(directory)


if __name__ == "__main__":
    main()
