#!/usr/bin/env python3
"""Every file that a shipped text names is in the package.

    package-references.py PACKAGE [LABEL=FILE ...]

Reads every document, header, source, script and CMake file of the package
folder PACKAGE, and each extra text FILE (a program's help, captured),
named LABEL in the report. A name is a path of the form dir/file.ext (or
dir\\file.ext) or a file name with one of the extensions below; it must be
a file of the package (a path from the package's folder, a glob, or a bare
name anywhere in it), unless the paragraph that names it says that it is in
the source repository. Windows' own libraries and the toolchain's runtime
libraries, which a text names as what a program needs, are not the
package's. Answers 1 and lists each missing name, or 0.
"""

import fnmatch
import glob
import os
import re
import sys

TEXTS = ("*.md", "*.h", "*.c", "*.cpp", "*.sh", "*.py", "*.txt", "*.cmake", "*.def", "LICENSE")
EXTENSIONS = ("md|h|hpp|c|cpp|def|a|lib|map|txt|debug|pdb|sh|py|cmake|exe|dll|zip|json|ini|rc")
NOT_THE_PACKAGES = re.compile(
    r"(kernel32|user32|gdi32|advapi32|ole32|oleaut32|shell32|winmm|msvcrt|dsound|version|ntdll"
    r"|libgcc_s_dw2-1|libstdc\+\+-6|libwinpthread-1)\.dll$", re.I)
# A name starts after a space, a quote or a bracket: not inside a longer
# word, an absolute path, a variable ($e.cpp) or a format (%s.dll), and not
# in angle brackets, where the system's headers are.
NAME = re.compile(
    r"(?<![\w$%./\\~+<-])((?:[\w.*+-]+[/\\])+[\w.*+-]*\.[A-Za-z0-9]+|[\w+-][\w.+-]*\.(?:"
    + EXTENSIONS + r"))(?![\w/\\-])")
# Comment leaders and Markdown quotes, stripped before paragraphs are found.
LEADER = re.compile(r"^\s*(?:#+|//+|/?\*+/?|;+|>)?\s?")


def paragraphs(text):
    """The text's paragraphs, each as one line: blank lines (or comment
    leaders alone) end a paragraph."""
    current = []
    for line in text.splitlines():
        bare = LEADER.sub("", line, count=1).strip()
        if bare in ("", "*/"):
            if current:
                yield " ".join(current)
            current = []
        else:
            current.append(bare)
    if current:
        yield " ".join(current)


def present(package, files, name):
    name = name.replace("\\", "/").rstrip(".")
    if NOT_THE_PACKAGES.match(os.path.basename(name)):
        return True
    if "/" not in name:
        return any(fnmatch.fnmatch(os.path.basename(f), name) for f in files)
    # A path from the package's folder, or from one of its folders (an
    # include path: sorvane/provider.h).
    return bool(glob.glob(os.path.join(package, name))) or any(
        fnmatch.fnmatch(f, "*/" + name) for f in files)


def missing_names(package, texts):
    """(label, name) for each name a text gives that the package lacks."""
    files = [os.path.relpath(os.path.join(d, f), package)
             for d, _, names in os.walk(package) for f in names]
    found = set()
    for label, text in texts:
        for paragraph in paragraphs(text):
            if "source repository" in paragraph:
                continue
            for name in NAME.findall(paragraph):
                if not present(package, files, name):
                    found.add((label, name))
    return sorted(found)


def shipped_texts(package):
    for folder, _, names in os.walk(package):
        for name in sorted(names):
            if any(fnmatch.fnmatch(name, pattern) for pattern in TEXTS):
                path = os.path.join(folder, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    yield os.path.relpath(path, package), f.read()


def main(argv):
    if len(argv) < 2:
        sys.exit(__doc__)
    package = argv[1]
    texts = list(shipped_texts(package))
    for extra in argv[2:]:
        label, path = extra.split("=", 1)
        with open(path, encoding="utf-8", errors="replace") as f:
            texts.append((label, f.read()))
    missing = missing_names(package, texts)
    for label, name in missing:
        print(f"package: {label} names {name}, which is not in the package", file=sys.stderr)
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
