"""Command lines that end before any fetch: the help screen, the usage screen and bad options."""

import os
import signal
import subprocess
import unittest
from pathlib import Path

from harness import Case, case_tests, command, main

HELP = ("使用说明：\n"
        "  -u    指定 GitHub 仓库链接（必填项）\n"
        "  -r    解析版本记录 releases.atom\n"
        "  -c    解析提交记录 commits.atom\n"
        "  -all  同时解析 releases.atom 和 commits.atom\n"
        "  -n    指定检查的数量，默认为 1\n"
        "  -o    指定输出文件的目录路径（发布版本为releases.atom 提交记录为commits.atom）\n")

USAGE = ("Usage of {prog}:\n"
         "  -all\n"
         "    \t同时解析 releases.atom 和 commits.atom\n"
         "  -c\t解析提交记录 commits.atom\n"
         "  -n int\n"
         "    \t指定检查的数量 (default 1)\n"
         "  -o string\n"
         "    \t指定输出文件的目录路径（文件夹）\n"
         "  -r\t解析版本记录 releases.atom\n"
         "  -u string\n"
         "    \t指定 GitHub 仓库链接（必填项）\n")

R = "https://github.com/octo-org/lantern"


def make_stale_reports(cwd: Path) -> None:
    (cwd / "releases.atom").write_text("stale release block\n")
    (cwd / "commits.atom").write_text("stale commit block\n")


def help_screen(name, args):
    # No address: the help screen, nothing fetched, no report file touched.
    return Case(name, args, stdout=HELP, setup=make_stale_reports)


def usage(name, args):
    return Case(name, args, stdout="", stderr=USAGE, status=0, setup=make_stale_reports)


def bad(name, args, message):
    return Case(name, args, stdout="", stderr=message + "\n" + USAGE, status=2,
                setup=make_stale_reports)


def bad_env(name, args, env, message):
    return Case(name, args, env=env, stdout="", stderr=message + "\n" + USAGE, status=2,
                setup=make_stale_reports)


CASES = [
    # No address.
    help_screen("no arguments", []),
    help_screen("an address without -u is ignored", [R]),
    help_screen("empty -u", ["-u", ""]),
    help_screen("empty -u with equals and run options", ["--u=", "-all", "-n", "3"]),
    help_screen("run options without -u", ["-all", "-o", "out"]),
    help_screen("options end at a non-option, -u after it is unread", ["-r", "extra", "-u", R]),
    help_screen("options end at --", ["--", "-u", R]),
    help_screen("options end at a lone dash", ["-", "-u", R]),
    help_screen("a bad option after the options end is unread", ["-c", "", "-x"]),

    # Requests for the usage screen.
    usage("-h", ["-h"]),
    usage("-help", ["-help"]),
    usage("--help", ["--help"]),
    usage("-help with a value", ["-help=x"]),
    usage("--h with a value", ["--h=0"]),
    usage("help after an address: nothing is fetched", ["-u", R, "-all", "-h"]),
    usage("help before a bad option wins", ["-h", "-x"]),

    # Names that are no options.
    bad("-x", ["-x"], "flag provided but not defined: -x"),
    bad("--x=1 names the option without its value", ["--x=1"],
        "flag provided but not defined: -x"),
    bad("names are case-sensitive", ["-U", R], "flag provided but not defined: -U"),
    bad("the first bad option wins over help", ["-x", "-h"], "flag provided but not defined: -x"),
    bad("a bad option after a valid address: nothing is fetched", ["-u", R, "-all", "-y"],
        "flag provided but not defined: -y"),

    # Bad syntax.
    bad("three dashes", ["---u", R], "bad flag syntax: ---u"),
    bad("dash and equals", ["-=u"], "bad flag syntax: -=u"),
    bad("two dashes and equals", ["--=x"], "bad flag syntax: --=x"),

    # Boolean values.
    bad("boolean word not listed", ["-r=yes"], 'invalid boolean value "yes" for -r: parse error'),
    bad("boolean letter case not listed", ["-all=tRUE"],
        'invalid boolean value "tRUE" for -all: parse error'),
    bad("empty boolean value", ["-c="], 'invalid boolean value "" for -c: parse error'),
    bad("boolean value holding equals", ["--all=1=1"],
        'invalid boolean value "1=1" for -all: parse error'),

    # Missing values.
    bad("-u last", ["-u"], "flag needs an argument: -u"),
    bad("-n last", ["-u", R, "-n"], "flag needs an argument: -n"),
    bad("-o last", ["-o"], "flag needs an argument: -o"),

    # Values of -n.
    bad("08 is no octal literal", ["-u", R, "-n", "08"],
        'invalid value "08" for flag -n: parse error'),
    bad("2147483648 is out of range", ["-n", "2147483648"],
        'invalid value "2147483648" for flag -n: value out of range'),
    bad("-2147483649 is out of range", ["-n=-2147483649"],
        'invalid value "-2147483649" for flag -n: value out of range'),
    bad("a prefix without digits", ["-n", "0x"], 'invalid value "0x" for flag -n: parse error'),
    bad("a double underscore", ["-n", "1__0"], 'invalid value "1__0" for flag -n: parse error'),
    bad("empty value", ["-n", ""], 'invalid value "" for flag -n: parse error'),
    bad("the value is quoted with escapes", ["-n", '\t"1\\'],
        'invalid value "\\t\\"1\\\\" for flag -n: parse error'),
    bad("a value that is not UTF-8", [os.fsdecode(b"-n=\xff1")],
        'invalid value "\\xff1" for flag -n: parse error'),
    bad("-n takes the next argument even if it looks like an option", ["-n", "-all"],
        'invalid value "-all" for flag -n: parse error'),

    # A value after "=" of bad syntax may be an address: its password is hidden.
    bad("three dashes with an address", ["---u=http://u:secret@h/x"],
        "bad flag syntax: ---u=http://u:***@h/x"),

    # -retry takes 0 to 10.
    bad("-retry 11 is out of range", ["-u", R, "-retry", "11"],
        'invalid value "11" for flag -retry: value out of range'),
    bad("-retry of the largest 32-bit value", ["-u", R, "-retry", "2147483647"],
        'invalid value "2147483647" for flag -retry: value out of range'),
    bad("-retry below 0", ["-u", R, "-retry", "-1"],
        'invalid value "-1" for flag -retry: value out of range'),

    # Empty values are no way to turn an option off.
    bad("-proxy ''", ["-u", R, "-proxy", ""], 'invalid value "" for flag -proxy: empty value'),
    bad("-state ''", ["-u", R, "-state="], 'invalid value "" for flag -state: empty value'),
    bad("-branch ''", ["-u", R, "-c", "-branch", ""],
        'invalid value "" for flag -branch: empty value'),

    # -branch takes git's branch names, and only with a commit run.
    bad("-branch with a parent segment", ["-u", R, "-c", "-branch", "../../x"],
        'invalid value "../../x" for flag -branch: not a valid branch name'),
    bad("-branch with a space", ["-u", R, "-c", "-branch", "a b"],
        'invalid value "a b" for flag -branch: not a valid branch name'),
    bad("-branch without a commit run", ["-u", R, "-r", "-branch", "dev"],
        'invalid value "dev" for flag -branch: no commit run (give -c or -all)'),
    bad("-branch with the default run", ["-u", R, "-branch", "dev"],
        'invalid value "dev" for flag -branch: no commit run (give -c or -all)'),

    # A proxy address that cannot be used ends the run before any fetch; no password shows.
    bad("-proxy of another scheme", ["-u", R, "-proxy", "ftp://u:secret@127.0.0.1:21"],
        'invalid value "ftp://u:***@127.0.0.1:21" for flag -proxy: '
        'unsupported protocol scheme "ftp"'),
    bad("-proxy without a scheme", ["-u", R, "-proxy", "u:secret@127.0.0.1:3128"],
        'invalid value "***@127.0.0.1:3128" for flag -proxy: missing protocol scheme'),
    bad("-proxy without a host", ["-u", R, "-proxy", "http://u:secret@:3128"],
        'invalid value "http://u:***@:3128" for flag -proxy: no host in address'),
    bad("-proxy with a port out of range", ["-u", R, "-proxy", "socks5h://h:65536"],
        'invalid value "socks5h://h:65536" for flag -proxy: invalid port "65536"'),
    bad("-proxy with a path", ["-u", R, "-proxy", "http://h:3128/x"],
        'invalid value "http://h:3128/x" for flag -proxy: '
        'a proxy address has no path, query or fragment'),
    bad("-proxy with a line feed in the password", ["-u", R, "-proxy", "http://u:s%0aret@127.0.0.1:9"],
        'invalid value "http://u:***@127.0.0.1:9" for flag -proxy: '
        'control character in user or password'),
    bad("-proxy with a NUL in the user", ["-u", R, "-proxy", "socks5h://u%00x:secret@127.0.0.1:9"],
        'invalid value "socks5h://u%00x:***@127.0.0.1:9" for flag -proxy: '
        'control character in user or password'),
    bad("-proxy whose password holds a slash", ["-u", R, "-proxy", "http://u:sec/ret@h:3128"],
        'invalid value "http://***@h:3128" for flag -proxy: '
        'parse "http://***@h:3128": invalid port after host'),
    bad("-proxy whose password holds an @ and a slash",
        ["-u", R, "-proxy", "http://alice:p@ss:w/rd@h:3128"],
        'invalid value "http://***@h:3128" for flag -proxy: '
        'parse "http://***@h:3128": invalid port after host'),
    bad("-proxy with a bad escape in the password", ["-u", R, "-proxy", "http://u:se%zzt@h:1"],
        'invalid value "http://***@h:1" for flag -proxy: '
        'parse "http://***@h:1": invalid user info'),
    bad("-proxy that does not parse and has no @", ["-u", R, "-proxy", "http://u:sec%zz"],
        'invalid value "http://***" for flag -proxy: parse "http://***": invalid port after host'),

    # GHFEED_PROXY: the same checks, named by the variable.
    bad_env("GHFEED_PROXY set but empty", ["-u", R], {"GHFEED_PROXY": ""},
            'invalid value "" for environment variable GHFEED_PROXY: empty value'),
    bad_env("GHFEED_PROXY with a control character",
            ["-u", R], {"GHFEED_PROXY": "socks5h://u:s%09x@127.0.0.1:9"},
            'invalid value "socks5h://u:***@127.0.0.1:9" for environment variable GHFEED_PROXY: '
            'control character in user or password'),
]

CommandLineCases = case_tests("CommandLineCases", CASES)


class BrokenPipe(unittest.TestCase):
    def test_closed_standard_output_ends_the_process_by_sigpipe(self):
        read_end, write_end = os.pipe()
        os.close(read_end)
        try:
            # restore_signals (the default) gives the child SIGPIPE's default action.
            completed = subprocess.run(command([]), stdout=write_end, stderr=subprocess.PIPE,
                                       stdin=subprocess.DEVNULL, timeout=60)
        finally:
            os.close(write_end)
        self.assertEqual(-signal.SIGPIPE, completed.returncode)
        self.assertEqual(b"", completed.stderr)


if __name__ == "__main__":
    main()
