"""What the end-to-end scripts share: counted checks, the command line of a
script that runs a table of named entries (--list, --build, --session, the
names to run) and prints "N passed, N failed" at the end, and the player's
words for an end report it gave up on."""

import argparse
import os
import re

# The player's words for an end report that did not come: it names the voice
# and the scene time the report was due, a few seconds before the runner's
# time limit would have ended the run.
MISSING_REPORT = re.compile(r"^\s*\d+\.\d+ s\s+voice (\d+) (?:never reported|is done but never "
                            r"reported) its end[^\r\n]*", re.M)


def missing_reports(output):
    """{voice: what the player said} for every end report it gave up on."""
    return {int(m.group(1)): m.group(0).strip() for m in MISSING_REPORT.finditer(output)}


class Checks:
    """Prints each check as it is made and counts the outcomes."""

    def __init__(self):
        self.passed = 0
        self.failed = 0

    def check(self, ok, what):
        print(("  ok    " if ok else "  FAIL  ") + what, flush=True)
        if ok:
            self.passed += 1
        else:
            self.failed += 1
        return ok


def registry():
    """A table of named entries and the decorator that enters a function in
    it under its own name."""
    table = {}

    def enter(function):
        table[function.__name__] = function
        return function

    return table, enter


def run_table(description, table, run=None, what="scenario", title="", add_options=None):
    """Runs the named entries of table (all of them by default), each after
    a line with its title and what its docstring says, as run(name, build,
    session, options), which answers its Checks; without run, the entry
    itself is called so. Prints the totals and answers the exit status. An
    unknown name stops the run when it is reached."""
    parser = argparse.ArgumentParser(description=description,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--list", action="store_true", help=f"name every {what}")
    parser.add_argument("--build", help="the win32 build folder")
    parser.add_argument("--session", help="the audio session's folder (started)")
    if add_options:
        add_options(parser)
    parser.add_argument("names", nargs="*", help=f"{what}s to run (default: all)")
    options = parser.parse_args()
    if options.list:
        print("\n".join(table))
        return 0
    if not options.build or not options.session:
        parser.error("--build and --session are needed")
    build = os.path.abspath(options.build)
    session = os.path.abspath(options.session)
    passed = failed = 0
    for name in options.names or list(table):
        if name not in table:
            parser.error(f"no {what} {name}")
        print(f"{title}{name}: {' '.join(table[name].__doc__.split())}", flush=True)
        outcome = (run or table[name])(name, build, session, options)
        passed += outcome.passed
        failed += outcome.failed
    print(f"{passed} passed, {failed} failed")
    return 0 if failed == 0 else 1
