"""Hostile bodies, generated at test time and served on loopback: deep nesting (closed, and left
open), a huge attribute value, a huge number of attributes, a flood of "<", a huge number of
entries, and unescaped HTML content nested far past the HTML nesting bound. Each run must end
without a crash and with the sound result. The sizes are scaled by GHFEED_HOSTILE_SCALE (1 unless
set; the sanitizer build runs them at 0.1)."""

import os

from harness import Case, Route, case_tests, main

SCALE = float(os.environ.get("GHFEED_HOSTILE_SCALE", "1"))
MILLION = int(1_000_000 * SCALE)
MEGABYTE = int(1_000_000 * SCALE)

HEADING = "=== 发布版本信息 ===\n"
ATOM = [("Content-Type", "application/atom+xml; charset=utf-8")]
LINK = "https://example.com/o/r/releases/tag/v1"


def entry(title: str = "v1", link: str = LINK, extra: str = "", content: str = "&lt;p&gt;notes&lt;/p&gt;",
          link_attributes: str = "") -> str:
    return (f'<entry><title>{title}</title><link{link_attributes} href="{link}"/>'
            f'<updated>2024-01-15T16:30:05Z</updated>'
            f'<content type="html">{content}</content>{extra}</entry>')


def block(title: str = "v1", link: str = LINK, content: str = "<p>notes</p>") -> str:
    return (f"发布版本：{title}\n发布时间：2024-01-16 00:30:05\n发布说明：{content}\n"
            f"版本链接：{link}\n\n")


def feed(*entries: str, base: str = "") -> bytes:
    base_attribute = f' xml:base="{base}"' if base else ""
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            f'<feed xmlns="http://www.w3.org/2005/Atom"{base_attribute}>'
            + "".join(entries) + "</feed>").encode()


def served(path: str, body: bytes, headers: list = ATOM) -> dict:
    return {path: Route(body=body, headers=headers)}


def reports(name: str, path: str, body: bytes, blocks: str, args: tuple = (), **fields) -> Case:
    """A release run of the feed at `path` that prints and writes `blocks`."""
    return Case(name, args=["-u", "{http}" + path, *args], routes=served(path, body),
                stdout=HEADING + blocks, files={"releases.atom": blocks}, **fields)


def fails(name: str, path: str, body: bytes, check_text, headers: list = ATOM, **fields) -> Case:
    """A release run that fails after the fetch: the error text line, then run control's line
    repeating it; no report file. `check_text(test, text)` judges the error text."""

    def check(test, result):
        lines = result.stdout.decode("utf-8", "replace").split("\n")
        test.assertEqual(3, len(lines), result.stdout[:300])
        check_text(test, lines[0])
        address = test.server.placeholders()["{http}"] + path
        test.assertEqual(f"解析发布版本时出错: {address} {lines[0]}", lines[1])
        test.assertEqual("", lines[2])

    return Case(name, args=["-u", "{http}" + path], routes=served(path, body, headers), status=1,
                files={"releases.atom": None}, check=check, **fields)


def exchange_error(path: str):
    def check(test, text):
        address = test.server.placeholders()["{http}"] + path
        test.assertTrue(text.startswith(f'Get "{address}": '), text)
    return check


def syntax_error(test, text):
    test.assertRegex(text, r"^XML syntax error on line \d+: .+")


def undetected(test, text):
    test.assertEqual("Failed to detect feed type", text)


NESTED = "<x>" * MILLION + "</x>" * MILLION
DEEP_HTML = "<div>" * MILLION + "deep" + "</div>" * MILLION
LONG_LINK = "https://example.com/" + "a" * (10 * MEGABYTE)
MANY_ATTRIBUTES = "".join(f' a{i}="{i}"' for i in range(MILLION))
ENTRY_COUNT = int(200_000 * SCALE)

CASES = [
    reports("a million nested elements inside an entry are read past", "/nested.atom",
            feed(entry(extra=NESTED)), block()),
    fails("a million nested elements left open are an XML syntax error", "/open.atom",
          feed(entry())[: -len(b"</feed>")] + b"<x>" * MILLION, syntax_error),
    reports("a ten-megabyte link is reported whole", "/long-attribute.atom",
            feed(entry(link=LONG_LINK)), block(link=LONG_LINK)),
    reports("a million attributes on one link", "/many-attributes.atom",
            feed(entry(link_attributes=MANY_ATTRIBUTES)), block()),
    # The body buffer is sized from Content-Length, but not beyond the machine's memory: an
    # announcement of a hundred terabytes with a short body, the connection then closed, reserves
    # nothing and fails the fetch.
    fails("a Content-Length far beyond the body fails the fetch", "/lie.atom", feed(entry()),
          exchange_error("/lie.atom"),
          headers=ATOM + [("Content-Length", "100000000000000"), ("Connection", "close")]),
    fails("fifty megabytes of \"<\" are no feed", "/angles.atom", b"<" * (50 * MEGABYTE),
          undetected),
    reports("200,000 entries with -n 1 report the first", "/many-entries.atom",
            feed(*(entry(title=f"v{i}") for i in range(ENTRY_COUNT))), block(title="v0"),
            args=("-n", "1")),
    # HTML nested deeper than 1,000 open tags cannot be parsed, so the content stays as written.
    reports("unescaped html content a million elements deep is left unchanged", "/deep-html.atom",
            feed(entry(content=DEEP_HTML)), block(content=DEEP_HTML)),
    # The same markup escaped, with a base in force: the links pass cannot parse it either, so
    # the content is the markup decoded once.
    reports("escaped html content a million elements deep under a base is only decoded",
            "/deep-escaped-html.atom",
            feed(entry(content=DEEP_HTML.replace("<", "&lt;").replace(">", "&gt;")),
                 base="https://example.com/o/r/releases/"),
            block(content=DEEP_HTML)),
]

HostileCases = case_tests("HostileCases", CASES)

if __name__ == "__main__":
    main()
