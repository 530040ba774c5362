#!/usr/bin/env python3
"""tools/package-references.py on small packages: each case is a folder of
files, a program's help text (or none) and the names the check must report
missing (none: it passes)."""

import os
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CHECK = os.path.join(ROOT, "tools", "package-references.py")
HEADER = {"include/sorvane/provider.h": "/* Plain C; see docs/api.md. */\n#include <stdint.h>\n",
          "docs/api.md": "# API\n"}

CASES = [
    ("a document naming a file of the package", {"README.md": "See `docs/api.md`."}, None, []),
    ("a path that is not there", {"README.md": "See docs/design.md for why."}, None,
     ["README.md names docs/design.md"]),
    ("a bare file name that is not there", {"README.md": "Run demo.sh first."}, None,
     ["README.md names demo.sh"]),
    ("a missing file in a script's comment", {"tools/run.sh": "#!/bin/sh\n# uses tools/helper.py\n"},
     None, ["tools/run.sh names tools/helper.py"]),
    ("the paragraph says it is in the source repository",
     {"README.md": "In the source\nrepository, `engine/shared.h`.\n\nBut engine/other.h here."},
     None, ["README.md names engine/other.h"]),
    ("an include path, a system header, Windows' libraries",
     {"examples/a.c": '#include <windows.h>\n#include "sorvane/provider.h"\n/* kernel32.dll */\n'},
     None, []),
    ("a glob and a variable",
     {"examples/a.c": "", "README.md": "`examples/*.c`, $e.exe, examples/*.cpp"}, None,
     ["README.md names examples/*.cpp"]),
    ("a program's help", {}, "Usage: run x/y.py, or see docs/api.md\n",
     ["prog.exe --help names x/y.py"]),
]


def run(files, help_text):
    with tempfile.TemporaryDirectory() as scratch:
        package = os.path.join(scratch, "package")
        for name, text in {**HEADER, **files}.items():
            os.makedirs(os.path.dirname(os.path.join(package, name)), exist_ok=True)
            with open(os.path.join(package, name), "w") as f:
                f.write(text)
        args = [sys.executable, CHECK, package]
        if help_text is not None:
            with open(os.path.join(scratch, "help.txt"), "w") as f:
                f.write(help_text)
            args.append(f"prog.exe --help={os.path.join(scratch, 'help.txt')}")
        done = subprocess.run(args, capture_output=True, text=True)
    return done.returncode, done.stderr


def main():
    failed = 0
    for what, files, help_text, missing in CASES:
        code, said = run(files, help_text)
        named = sorted(line.split("package: ", 1)[1].split(", which")[0]
                       for line in said.splitlines() if line.startswith("package: "))
        ok = code == (1 if missing else 0) and named == sorted(missing)
        print(("ok    " if ok else "FAIL  ") + what + ("" if ok else f": {code} {said!r}"))
        failed += not ok
    print(f"{failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
