#!/usr/bin/env python3
"""Checks that every #include "..." under src/ goes only where the folder rules allow.

    check_layering.py SRC_DIR         exit 1 and one line per include against the rules
    check_layering.py --self-test     shows that a wrong-way include is caught, with file and line
    check_layering.py --readme README exit 1 when the README's table of the rules says otherwise

A folder may always include its own headers. The rules are the table below, read bottom up: a
library sees only the libraries beneath it, so each one can be built, tested and fuzzed alone.
"""

import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

# folder -> the folders (or single headers) whose headers it may include.
RULES = {
    "base": [],
    "feed/url": ["base"],
    "feed/xml": ["base"],
    "feed/json": ["base"],
    "feed/dates": ["base"],
    "feed/http": ["base", "feed/url"],
    "feed/html": ["base", "feed/url"],
    "feed": ["base", "feed/url", "feed/http", "feed/xml", "feed/html", "feed/json", "feed/dates"],
    "report": ["base", "feed/dates", "feed/records.hpp"],
    "notify": ["base"],
    # The top turns release notes into text for -text.
    "": ["base", "feed/url", "feed/records.hpp", "feed/feed_reader.hpp", "feed/html/html_text.hpp",
         "report", "notify"],
}

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def violations(src):
    src = pathlib.Path(src)
    found = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".cpp", ".hpp"):
            continue
        relative = path.relative_to(src)
        folder = str(relative.parent) if str(relative.parent) != "." else ""
        if folder not in RULES:
            found.append(f"{src.name}/{relative}:1: folder \"{folder}\" has no row in the rules")
            continue
        allowed = RULES[folder]
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            header = match.group(1)
            target = str(pathlib.PurePosixPath(header).parent)
            target = "" if target == "." else target
            if target == folder or header in allowed or target in allowed:
                continue
            may = ", ".join(allowed) if allowed else "nothing of ours"
            where = folder or "the top (src/)"
            found.append(f"{src.name}/{relative}:{number}: includes \"{header}\": {where} may include "
                         f"only its own headers and {may}")
    return found


def self_test():
    here = pathlib.Path(__file__).resolve()
    src = here.parent.parent.parent / "src"
    with tempfile.TemporaryDirectory() as work:
        copy = pathlib.Path(work) / "src"
        shutil.copytree(src, copy)
        clean = violations(copy)
        if clean:
            print("the tree itself breaks the rules:", *clean, sep="\n")
            return 1
        victim = copy / "feed/url/url.cpp"
        lines = victim.read_text(encoding="utf-8").splitlines(keepends=True)
        lines.insert(2, '#include "feed/xml/xml_reader.hpp"\n')
        victim.write_text("".join(lines), encoding="utf-8")
        result = subprocess.run([sys.executable, str(here), str(copy)], capture_output=True,
                                text=True)
        expected = ('src/feed/url/url.cpp:3: includes "feed/xml/xml_reader.hpp": feed/url may '
                    'include only its own headers and base')
        if result.returncode != 1 or result.stdout.strip() != expected:
            print("a wrong-way include was not reported as expected:")
            print(f"exit {result.returncode}, output:\n{result.stdout}")
            return 1
    print("a wrong-way include fails with its file and line:", expected)
    return 0


def readme_rules(readme):
    """The rules as the README's table states them: rows `| folder | what it holds | may include |`,
    the top written as "top (`src/`)" and no include as "nothing of ours"."""
    rules = {}
    for line in pathlib.Path(readme).read_text(encoding="utf-8").splitlines():
        cells = [cell.strip() for cell in line.strip().strip("|").split("|")]
        if len(cells) != 3 or not cells[0].startswith(("`", "top (")):
            continue
        folder = "" if cells[0].startswith("top (") else cells[0].strip("`")
        rules[folder] = [] if cells[2] == "nothing of ours" else re.findall(r"`([^`]+)`", cells[2])
    return rules


def check_readme(readme):
    stated = readme_rules(readme)
    wrong = [folder for folder in sorted(set(RULES) | set(stated))
             if sorted(RULES.get(folder, ["<no row>"])) != sorted(stated.get(folder, ["<no row>"]))]
    for folder in wrong:
        print(f"{readme}: the row of \"{folder or 'top'}\" says {stated.get(folder, 'nothing')}, "
              f"the rules {RULES.get(folder, 'nothing')}")
    if not wrong:
        print(f"layering: {readme} states the folder rules as they are")
    return 1 if wrong else 0


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    if len(sys.argv) == 3 and sys.argv[1] == "--readme":
        return check_readme(sys.argv[2])
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    found = violations(sys.argv[1])
    for line in found:
        print(line)
    if not found:
        print("layering: every include follows the folder rules")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
