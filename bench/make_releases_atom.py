#!/usr/bin/env python3
"""Writes a GitHub-style releases.atom with N entries to standard output.

Each entry is shaped like the ones github.com serves: id, updated, alternate link, title,
release notes as escaped HTML in <content type="html">, author and media:thumbnail. The notes
vary in length (one to six list items with user mentions and pull-request links), and
the output is the same for the same N, so benchmark figures can be compared between runs.
"""

import random
import sys
from html import escape

OWNER, REPO = "octo-org", "octo-tool"
BASE = f"https://github.com/{OWNER}/{REPO}"
USERS = ["alice", "bob-dev", "chen-wei", "dmitri", "eva_k", "farid", "gwen", "hiro", "dependabot"]
VERBS = ["Fix", "Add", "Remove", "Improve", "Refactor", "Document", "Bump", "Speed up", "Harden"]
THINGS = [
    "the parser for nested lists", "support for \"quoted\" options", "a crash on empty input",
    "the Windows installer", "logging of retries & timeouts", "the <details> block rendering",
    "handling of UTF-8 names like café and 日本語", "the CI cache for arm64 builds",
]


def notes(rng, version):
    items = []
    for _ in range(rng.randint(1, 6)):
        user = rng.choice(USERS)
        pr = rng.randint(100, 9999)
        items.append(
            f'<li>{rng.choice(VERBS)} {escape(rng.choice(THINGS), quote=False)} by '
            f'<a class="user-mention notranslate" data-hovercard-type="user" '
            f'data-hovercard-url="/users/{user}/hovercard" '
            f'data-octo-click="hovercard-link-click" href="https://github.com/{user}">@{user}</a> '
            f'in <a class="issue-link js-issue-link" data-error-text="Failed to load title" '
            f'data-id="{rng.randint(10**8, 10**9)}" data-permission-text="Title is private" '
            f'data-url="{BASE}/issues/{pr}" data-hovercard-type="pull_request" '
            f'href="{BASE}/pull/{pr}">#{pr}</a></li>')
    html = (f"<h2>What's Changed</h2>\n<ul>\n" + "\n".join(items) + "\n</ul>\n"
            f"<p><strong>Full Changelog</strong>: <a class=\"commit-link\" "
            f"href=\"{BASE}/compare/v{version}...v{version}\"><tt>v{version}</tt></a></p>")
    return escape(html)


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 10000
    rng = random.Random(20240115)
    out = sys.stdout
    out.write('<?xml version="1.0" encoding="UTF-8"?>\n')
    out.write('<feed xmlns="http://www.w3.org/2005/Atom" '
              'xmlns:media="http://search.yahoo.com/mrss/" xml:lang="en-US">\n')
    out.write(f"  <id>tag:github.com,2008:{BASE}/releases</id>\n")
    out.write(f'  <link type="text/html" rel="alternate" href="{BASE}/releases"/>\n')
    out.write(f'  <link type="application/atom+xml" rel="self" href="{BASE}/releases.atom"/>\n')
    out.write(f"  <title>Release notes from {REPO}</title>\n")
    out.write("  <updated>2024-01-15T08:30:05Z</updated>\n")
    for i in range(count, 0, -1):
        version = f"{i // 1000}.{i // 10 % 100}.{i % 10}"
        user = rng.choice(USERS)
        day = 1 + i % 28
        out.write("  <entry>\n")
        out.write(f"    <id>tag:github.com,2008:Repository/677151013/v{version}</id>\n")
        out.write(f"    <updated>2023-{1 + i % 12:02d}-{day:02d}T17:09:23Z</updated>\n")
        out.write(f'    <link rel="alternate" type="text/html" '
                  f'href="{BASE}/releases/tag/v{version}"/>\n')
        out.write(f"    <title>v{version}</title>\n")
        out.write(f'    <content type="html">{notes(rng, version)}</content>\n')
        out.write(f"    <author>\n      <name>{user}</name>\n    </author>\n")
        out.write('    <media:thumbnail height="30" width="30" '
                  'url="https://avatars.githubusercontent.com/u/595561?s=60&amp;v=4"/>\n')
        out.write("  </entry>\n")
    out.write("</feed>\n")


if __name__ == "__main__":
    main()
