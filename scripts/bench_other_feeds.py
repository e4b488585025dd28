#!/usr/bin/env python3
"""Feeds of the same kinds as the benchmark feeds with other entry sizes, markup and date styles,
so that a reader is not fitted to one feed's shape (the same bytes on every run, one fixed seed):

  other/releases.atom   4,000 Atom entries: notes as escaped HTML, inline XHTML or CDATA, of 0 to
                        30 paragraphs, list items and pre blocks; CRLF line ends; xml:base and
                        relative links on every 7th entry; enclosures, authors, categories;
                        four RFC 3339 styles (Z, offsets, fractions)
  other/commits.atom    12,000 short commit entries, a Media RSS thumbnail declaring its
                        namespace on each
  other/rss.xml         RSS 2.0, 8,000 items: CDATA or escaped descriptions, five RFC 822 date
                        styles (named zones, no weekday, no seconds), dc:creator, enclosures
  other/rss1.rdf        RSS 1.0, 3,000 items with dc:date
  other/feed.json       JSON Feed 1.1, 8,000 items: content_text with escapes or content_html,
                        authors, tags, attachments, dates with offsets and fractions

    scripts/bench_other_feeds.py DIRECTORY      # into DIRECTORY/other/ (bench_feeds.py calls it)
"""

import html
import json
import random
import sys
from datetime import datetime, timedelta, timezone
from pathlib import Path

WORDS = "alpha beta gamma delta fix add bump deps ci lint docs rust go zig vm gc jit io tls dns".split()


class Maker:
    def __init__(self, seed: int):
        self.rng = random.Random(seed)

    def words(self, low: int, high: int) -> str:
        return " ".join(self.rng.choice(WORDS) for _ in range(self.rng.randint(low, high)))

    def when(self, i: int) -> datetime:
        return (datetime(2026, 3, 1, tzinfo=timezone.utc)
                - timedelta(seconds=i * 977 + self.rng.randint(0, 50)))

    def rfc3339(self, i: int) -> str:
        d, style = self.when(i), i % 4
        if style == 0:
            return d.strftime("%Y-%m-%dT%H:%M:%SZ")
        if style == 1:
            return (d + timedelta(hours=8)).strftime("%Y-%m-%dT%H:%M:%S+08:00")
        if style == 2:
            return d.strftime("%Y-%m-%dT%H:%M:%S.") + f"{self.rng.randint(0, 999999):06d}Z"
        return (d - timedelta(hours=5)).strftime("%Y-%m-%dT%H:%M:%S-05:00")

    def rfc822(self, i: int) -> str:
        d, style = self.when(i), i % 5
        if style == 0:
            return d.strftime("%a, %d %b %Y %H:%M:%S GMT")
        if style == 1:
            return d.strftime("%a, %d %b %Y %H:%M:%S +0000")
        if style == 2:
            return (d - timedelta(hours=5)).strftime("%a, %d %b %Y %H:%M:%S EST")
        if style == 3:
            return (d + timedelta(hours=2)).strftime("%d %b %Y %H:%M:%S +0200")
        return d.strftime("%a, %d %b %Y %H:%M GMT")

    def notes(self, count: int) -> str:
        rng, parts = self.rng, []
        for _ in range(count):
            kind = rng.random()
            if kind < 0.3:
                parts.append(f"<p>{html.escape(self.words(3, 15))} &amp; <em>{rng.choice(WORDS)}</em></p>")
            elif kind < 0.6:
                parts.append(f'<li><a href="https://example.net/{rng.choice(WORDS)}/{rng.randint(1, 999)}">'
                             f'{rng.choice(WORDS)}</a> — é ü 中文 {rng.randint(1, 99)}</li>')
            else:
                parts.append(f"<pre>{html.escape(self.words(5, 30))}\n{html.escape('a < b && c > d')}</pre>")
        return "\n".join(parts)

    def releases(self) -> str:
        rng, entries = self.rng, []
        for i in range(4000):
            size = rng.choice([0, 1, 2, 8, 30])
            kind = i % 3
            if kind == 0:
                content = f'<content type="html">{html.escape(self.notes(size))}</content>'
            elif kind == 1:
                content = (f'<content type="xhtml"><div xmlns="http://www.w3.org/1999/xhtml">'
                           f'{self.notes(size)}</div></content>')
            else:
                content = f"<content type='html'><![CDATA[{self.notes(size)}]]></content>"
            base = f' xml:base="https://example.net/r/{i}/"' if i % 7 == 0 else ""
            link = "rel/" if base else "https://example.net/rel/"
            entries.append(
                f"<entry{base}>\r\n <id>urn:x:{i}</id>\r\n"
                f" <title type='text'>{html.escape(self.words(1, 6))} v{i}</title>\r\n"
                f" <link rel='alternate' type='text/html' href='{link}{i}'/>\r\n"
                f' <link rel="enclosure" href="https://example.net/dl/{i}.tar.gz" '
                f'length="{rng.randint(1, 10**6)}"/>\r\n'
                f" <published>{self.rfc3339(i)}</published><updated>{self.rfc3339(i + 1)}</updated>\r\n"
                f" <author><name>{rng.choice(WORDS)}</name><email>x@example.net</email>"
                f"<uri>https://example.net/~{rng.choice(WORDS)}</uri></author>\r\n"
                f" <category term='{rng.choice(WORDS)}' scheme='https://example.net/tags'/>\r\n"
                f" {content}\r\n</entry>\r\n")
        return ('<?xml version="1.0" encoding="utf-8"?>\r\n<feed xmlns="http://www.w3.org/2005/Atom" '
                'xmlns:x="urn:ext">\r\n<title>other</title><x:meta a="1"/>\r\n' + "".join(entries)
                + "</feed>\r\n")

    def commits(self) -> str:
        rng, entries = self.rng, []
        for i in range(12000):
            entries.append(
                f"<entry><id>tag:x,2008:Commit/{rng.getrandbits(160):040x}</id>"
                f'<link href="https://example.net/c/{rng.getrandbits(64):016x}" rel="alternate" type="text/html"/>'
                f"<title>{html.escape(self.words(2, 10))}</title><updated>{self.rfc3339(i)}</updated>"
                f'<m:thumbnail xmlns:m="http://search.yahoo.com/mrss/" '
                f'url="https://avatars.example.net/u/{i}?s=30&amp;v=4" width="30" height="30"/>'
                f"<author><name>{rng.choice(WORDS)}</name></author>"
                f'<content type="html">&lt;pre&gt;{html.escape(self.words(3, 40))}&lt;/pre&gt;</content></entry>\n')
        return ('<?xml version="1.0"?>\n<feed xmlns="http://www.w3.org/2005/Atom">\n' + "".join(entries)
                + "</feed>\n")

    def rss(self) -> str:
        rng, items = self.rng, []
        for i in range(8000):
            if i % 2:
                description = f"<![CDATA[{self.notes(rng.choice([0, 1, 3, 10]))}]]>"
            else:
                description = html.escape(self.notes(rng.choice([1, 4])))
            items.append(
                f"<item><title>{html.escape(self.words(2, 9))}</title><link>https://example.org/p/{i}</link>"
                f"<guid isPermaLink='true'>https://example.org/p/{i}</guid><pubDate>{self.rfc822(i)}</pubDate>"
                f"<dc:creator>{rng.choice(WORDS)}</dc:creator><category>{rng.choice(WORDS)}</category>"
                f"<enclosure url='https://example.org/a/{i}.mp3' length='{rng.randint(1, 9**7)}' type='audio/mpeg'/>"
                f"<description>{description}</description></item>\n")
        return ('<?xml version="1.0" encoding="UTF-8"?>\n<rss version="2.0" '
                'xmlns:dc="http://purl.org/dc/elements/1.1/" '
                'xmlns:content="http://purl.org/rss/1.0/modules/content/">\n'
                '<channel><title>o</title><link>https://example.org/</link>\n' + "".join(items)
                + "</channel></rss>\n")

    def rss1(self) -> str:
        items = [f'<item rdf:about="https://example.org/i/{i}"><title>{html.escape(self.words(2, 6))}</title>'
                 f"<link>https://example.org/i/{i}</link><dc:date>{self.rfc3339(i)}</dc:date>"
                 f"<description>{html.escape(self.notes(2))}</description></item>\n" for i in range(3000)]
        return ('<?xml version="1.0"?>\n<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#" '
                'xmlns="http://purl.org/rss/1.0/" xmlns:dc="http://purl.org/dc/elements/1.1/">'
                '<channel rdf:about="https://example.org/"><title>r</title></channel>\n' + "".join(items)
                + "</rdf:RDF>\n")

    def json_feed(self) -> str:
        rng, items = self.rng, []
        for i in range(8000):
            item = {"id": str(i), "url": f"https://example.com/j/{i}", "title": self.words(1, 8),
                    "date_published": self.rfc3339(i), "date_modified": self.rfc3339(i + 1),
                    "authors": [{"name": rng.choice(WORDS), "url": "https://example.com/u"}],
                    "tags": [rng.choice(WORDS)]}
            if i % 2:
                item["content_text"] = self.words(5, 200) + ' "q" \\ \u00e9\n'
            else:
                item["content_html"] = self.notes(rng.choice([1, 3, 12]))
            if i % 5 == 0:
                item["attachments"] = [{"url": f"https://example.com/f/{i}.bin",
                                        "mime_type": "application/octet-stream", "size_in_bytes": i}]
            items.append(item)
        return json.dumps({"version": "https://jsonfeed.org/version/1.1", "title": "o", "items": items},
                          ensure_ascii=False, indent=1)


def write_other_feeds(directory: Path) -> None:
    """One Maker for all of them, in this order: each feed's bytes depend on the ones before."""
    maker = Maker(7)
    other = directory / "other"
    other.mkdir(parents=True, exist_ok=True)
    for name, make in (("releases.atom", maker.releases), ("commits.atom", maker.commits),
                       ("rss.xml", maker.rss), ("rss1.rdf", maker.rss1), ("feed.json", maker.json_feed)):
        (other / name).write_bytes(make().encode())


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(f"usage: {sys.argv[0]} DIRECTORY")
    write_other_feeds(Path(sys.argv[1]))
