#!/usr/bin/env python3
"""Checks the crontab and the systemd unit that `cmake --install` writes, and the unit's exposure.

    check_examples.py --installed BUILD_DIR SOURCE_DIR
        installs BUILD_DIR into a temporary DESTDIR under several prefixes: the unit must start
        PREFIX/bin/ghfeed and the crontab's PATH must find it; under /usr both are the copies of
        examples/ byte for byte (the package's).
    check_examples.py --exposure SOURCE_DIR
        `systemd-analyze security --offline=true` must rate examples/systemd/ghfeed.service at
        2.0 or less; exit 77 (skipped) where systemd-analyze is missing.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

CRON_PATH = "/usr/local/bin:/usr/bin:/bin"

# prefix -> (the binary ExecStart= names, the crontab's PATH)
CASES = {
    "/usr": ("/usr/bin/ghfeed", CRON_PATH),
    "/usr/local": ("/usr/local/bin/ghfeed", CRON_PATH),
    # a bin folder cron's PATH lacks comes first
    "/opt/ghfeed": ("/opt/ghfeed/bin/ghfeed", "/opt/ghfeed/bin:" + CRON_PATH),
}


def line_value(text, key):
    found = re.findall(rf"^{key}=(.*)$", text, re.M)
    return found[0] if len(found) == 1 else f"{len(found)} {key}= lines"


def check_installed(build, source):
    failures = []
    shipped_unit = (source / "examples/systemd/ghfeed.service").read_text(encoding="utf-8")
    shipped_crontab = (source / "examples/ghfeed.crontab").read_text(encoding="utf-8")
    for prefix, (binary, path) in CASES.items():
        with tempfile.TemporaryDirectory() as destdir:
            subprocess.run(["cmake", "--install", str(build), "--prefix", prefix],
                           env={**os.environ, "DESTDIR": destdir}, check=True,
                           stdout=subprocess.DEVNULL)
            examples = Path(destdir + prefix) / "share/doc/ghfeed/examples"
            unit = (examples / "ghfeed.service").read_text(encoding="utf-8")
            crontab = (examples / "ghfeed.crontab").read_text(encoding="utf-8")
            exec_start = line_value(unit, "ExecStart")
            if not exec_start.startswith(binary + " "):
                failures.append(f"--prefix {prefix}: ExecStart={exec_start}, not {binary}")
            if line_value(crontab, "PATH") != path:
                failures.append(f"--prefix {prefix}: PATH={line_value(crontab, 'PATH')}, not {path}")
            if unit.replace(binary, "/usr/bin/ghfeed") != shipped_unit:
                failures.append(f"--prefix {prefix}: the unit differs from examples/ beyond ExecStart")
            if crontab.replace("PATH=" + path, "PATH=" + CRON_PATH) != shipped_crontab:
                failures.append(f"--prefix {prefix}: the crontab differs from examples/ beyond PATH")
    for failure in failures:
        print(failure)
    return 1 if failures else 0


def check_exposure(source):
    analyze = shutil.which("systemd-analyze")
    if not analyze:
        print("systemd-analyze is not installed")
        return 77
    unit = source / "examples/systemd/ghfeed.service"
    result = subprocess.run([analyze, "security", "--offline=true", str(unit)],
                            capture_output=True, text=True)
    match = re.search(r"Overall exposure level for ghfeed\.service: ([0-9.]+)", result.stdout)
    if not match:
        print(result.stdout + result.stderr)
        return 1
    print(f"exposure {match.group(1)}")
    if float(match.group(1)) > 2.0:
        print("\n".join(l for l in result.stdout.splitlines() if l.startswith("✗")))
        return 1
    return 0


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--installed":
        return check_installed(Path(sys.argv[2]), Path(sys.argv[3]))
    if len(sys.argv) == 3 and sys.argv[1] == "--exposure":
        return check_exposure(Path(sys.argv[2]))
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
