#!/usr/bin/env bash
# The release package for game teams: installs what is missing, builds the
# win32 preset, checks the DLL's import table and version resource, and
# writes out/sorvane-VERSION/ and out/sorvane-VERSION.zip with
#   sorvane.dll        stripped, linked to its debug file
#   sorvane.pdb        its PDB, for Visual Studio, WinDbg and dbghelp
#   sorvane.debug      its symbols and debug information, kept apart
#   sorvane.map        its functions by address
#   vyr32.dll          the stand-in host library, player.exe, the examples built
#   include/, lib/     the application headers; vyr32.dll's import libraries
#                      (mingw's and COFF), its .def, the CMake package files
#   examples/, docs/, tools/audio-session.sh, README.md, LICENSE,
#   CHANGELOG.md, NOTICES.md, sizes.txt
# then checks what it wrote: every file there, no debug sections or symbols
# left in the DLL, a debug link that matches its debug file, a map that the
# debug file agrees with, no program that needs a library the package and
# Windows do not have, no file named by a shipped text or the player's help
# that is not shipped (tools/package-references.py), a date on every
# release of the changelog, and a PDB that names stream_service with its
# source file and lines and that the DLL's debug directory names. Last, the
# zip is unpacked alone into an empty folder, where the README's build lines (C++, C, clang with lld and the
# COFF import library) and CMake commands (through find_package) build the
# examples, docs/api.md's C program compiles as written, and every program
# built runs under Wine, the package's folder read-only by then.
set -euo pipefail
cd "$(dirname "$0")/.."
./tools/install-deps.sh
build=build/win32
./tools/build.sh win32
checks=$(ctest --preset win32 -R '^(dll_imports|dll_version)$' 2>&1) ||
  { printf '%s\n' "$checks" >&2
    echo "package: the DLL's import table or version resource check fails" >&2
    exit 1; }

objcopy=i686-w64-mingw32-objcopy
objdump=i686-w64-mingw32-objdump
version=$(cat "$build/sorvane-version.txt")
name=sorvane-$version
dest=out/$name
rm -rf "$dest" "out/$name.zip"
mkdir -p "$dest"

# Source path and place in the package.
examples=(hello_3d moving_listener looping_ambience plain_c)
files=(
  "include/sorvane/provider.h include/sorvane/provider.h"
  "vyr32/application.h include/vyr32/application.h"
  "vyr32/application.def lib/vyr32.def"
  "$build/sdk/lib/libvyr32.a lib/libvyr32.a"
  "$build/sdk/lib/vyr32.lib lib/vyr32.lib"
  "cmake/sorvane-config.cmake lib/cmake/sorvane/sorvane-config.cmake"
  "$build/sdk/lib/cmake/sorvane/sorvane-config-version.cmake lib/cmake/sorvane/sorvane-config-version.cmake"
  "docs/abi.md docs/abi.md"
  "docs/api.md docs/api.md"
  "examples/CMakeLists.txt examples/CMakeLists.txt"
  "examples/plain_c.c examples/plain_c.c"
  "tools/audio-session.sh tools/audio-session.sh"
  "LICENSE LICENSE"
  "CHANGELOG.md CHANGELOG.md"
  "NOTICES.md NOTICES.md"
)
for example in hello_3d moving_listener looping_ambience; do
  files+=("examples/$example.cpp examples/$example.cpp")
done
programs=(player.exe vyr32.dll "${examples[@]/%/.exe}")
missing=()
failed=0

# The shipped DLL carries no debug sections and no symbol table; gdb finds
# them in sorvane.debug beside it through the debug link (name and CRC), and
# Visual Studio, WinDbg and dbghelp find sorvane.pdb beside it through its
# debug directory. llvm-objcopy strips it: binutils' marks the image as one
# whose debug information is in a .dbg file, and dbghelp then looks for that
# instead of the PDB.
"$objcopy" --only-keep-debug "$build/sorvane.dll" "$dest/sorvane.debug"
llvm-objcopy --strip-all --add-gnu-debuglink="$dest/sorvane.debug" "$build/sorvane.dll" \
  "$dest/sorvane.dll"
cp "$build/sorvane.pdb" "$dest/sorvane.pdb"

# The host and the programs are tools for trying the provider out; their
# debug information stays in the build.
for program in "${programs[@]}"; do
  if [ -f "$build/$program" ]; then
    "$objcopy" --strip-all "$build/$program" "$dest/$program"
  else
    missing+=("$program")
  fi
done
for pair in "${files[@]}"; do
  read -r from to <<< "$pair"
  if [ -f "$from" ]; then
    mkdir -p "$dest/$(dirname "$to")"
    cp "$from" "$dest/$to"
  else
    missing+=("$to")
  fi
done
sed -e "s/@VERSION@/$version/g" tools/package-readme.md > "$dest/README.md"

# The DLL's functions by address, for a crash address read on a machine
# without the debug file (README.md, "A crash in sorvane.dll").
# The linker's map lists every function of the code section, static ones
# too (the DLL, linked with a PDB, has no symbol table): as nm's lines.
base=$("$objdump" -p "$build/sorvane.dll" | awk '$1 == "ImageBase" { print $2 }')
python3 - "$build/sorvane.link.map" <<'EOF' | i686-w64-mingw32-c++filt | sort -k1,1 |
import re, sys
kind = "T"
for line in open(sys.argv[1]):
    if line.strip() == "Static symbols":
        kind = "t"
    m = re.match(r"\s*0001:[0-9a-f]{8}\s+(\S+)\s+([0-9a-f]{16})\s", line)
    if m:
        print(f"{int(m.group(2), 16):08x} {kind} {m.group(1)}")
EOF
  python3 -c '
import sys
version, base = sys.argv[1], int(sys.argv[2], 16)
print(f"# sorvane.dll {version}: its functions by address, lowest first.")
print(f"# Preferred load address (image base) 0x{base:08x}. A crash address A in")
print("# sorvane.dll loaded at base B lies in the last function whose RVA is at or")
print("# below A - B.")
print("#")
print("#  RVA         address     function")
for line in sys.stdin:
    address, kind, name = line.rstrip("\n").split(" ", 2)
    if kind in "Tt" and not name.startswith(".") and "_LIST__" not in name:
        value = int(address, 16)
        print(f"  0x{value - base:08x}  0x{value:08x}  {name}")
' "$version" "$base" > "$dest/sorvane.map"

for item in "${missing[@]}"; do
  echo "package: missing: $item" >&2
  failed=1
done

# The package's own figures: every file's size, and the DLL as built.
{
  echo "# Sizes in bytes of sorvane $version as packaged, written when the package was made."
  (cd "$dest" && find . -type f ! -name sizes.txt -printf '%s %P\n' | sort -k2)
  printf '%s %s\n' "$(stat -c %s "$build/sorvane.dll")" \
    "(sorvane.dll as built, with its debug information, before stripping)"
} > "$dest/sizes.txt"

# ---- what was written ----------------------------------------------------

dll=$dest/sorvane.dll
sections=$("$objdump" -h "$dll" | awk '$1 ~ /^[0-9]+$/ { print $2 }')
if grep -q '^\.debug' <<< "$sections"; then
  echo "package: sorvane.dll still has debug sections:" $(grep '^\.debug' <<< "$sections") >&2
  failed=1
fi
# (Captured first: grep -q leaving early would fail the pipe.)
symbols=$("$objdump" -t "$dll")
if grep -q '^\[' <<< "$symbols"; then
  echo "package: sorvane.dll still has its symbol table" >&2
  failed=1
fi
debug_sections=$("$objdump" -h "$dest/sorvane.debug")
if ! grep -q ' \.debug_info ' <<< "$debug_sections"; then
  echo "package: sorvane.debug holds no debug information" >&2
  failed=1
fi
# The link names the debug file and carries its CRC-32 in the last 4 bytes.
link=$(mktemp)
scratch=$(mktemp)
trap 'rm -f "$link" "$scratch"' EXIT
if "$objcopy" --dump-section .gnu_debuglink="$link" "$dll" "$scratch" 2>/dev/null; then
  python3 - "$link" "$dest/sorvane.debug" <<'EOF' || failed=1
import sys, zlib
link = open(sys.argv[1], "rb").read()
name = link.split(b"\0", 1)[0].decode()
crc = int.from_bytes(link[-4:], "little")
want = zlib.crc32(open(sys.argv[2], "rb").read())
if name != "sorvane.debug" or crc != want:
    sys.exit(f"package: the debug link names {name} with CRC {crc:08x}; "
             f"the debug file is sorvane.debug with CRC {want:08x}")
EOF
else
  echo "package: sorvane.dll has no debug link" >&2
  failed=1
fi

# Every program and library needs only Windows' own libraries and those in
# the package.
system='^(kernel32|user32|gdi32|advapi32|ole32|oleaut32|shell32|winmm|msvcrt|dsound|version|psapi|ws2_32|ntdll)\.dll$'
for binary in "$dest"/*.dll "$dest"/*.exe; do
  for needed in $("$objdump" -p "$binary" | awk '/DLL Name:/ { print tolower($3) }' | sort -u); do
    if ! [[ $needed =~ $system ]] && ! [ -f "$dest/$needed" ]; then
      echo "package: $(basename "$binary") needs $needed, which is not in the package" >&2
      failed=1
    fi
  done
done

# The map and the debug file name the same function at an address: the two
# ways README.md gives of resolving a crash address agree.
service=$(awk '$3 ~ /^stream_service\(/ { print $2; exit }' "$dest/sorvane.map")
if [ -z "$service" ]; then
  echo "package: sorvane.map lists no stream_service" >&2
  failed=1
elif ! i686-w64-mingw32-addr2line -f -e "$dest/sorvane.debug" $(printf '0x%x' $((service + 16))) |
  grep -q stream_service; then
  echo "package: sorvane.debug does not place $service + 16 in stream_service" >&2
  failed=1
fi

# The PDB names stream_service, with its source file (a path in the source
# tree) and the lines of its code; the DLL's debug directory names the PDB
# with its GUID and age, as debuggers match them.
python3 - "$dest/sorvane.dll" "$dest/sorvane.pdb" <<'EOF' || failed=1
import re, subprocess, sys, uuid
dll, pdb = sys.argv[1:]
dump = subprocess.run(["llvm-pdbutil", "dump", "-symbols", "-l", pdb], capture_output=True,
                      text=True, check=True).stdout
problems = []
proc = None
# The dump gives each module's lines, then each module's symbols: one text
# per module.
modules = {}
for chunk in re.split(r"\n\s*Mod \d+ \| ", dump)[1:]:
    modules[chunk.split(":", 1)[0]] = modules.get(chunk.split(":", 1)[0], "") + chunk + "\n"
for module in modules.values():
    proc = re.search(r"S_GPROC32 \[size = \d+\] `stream_service`\s+parent = \d+, end = \d+, "
                     r"addr = 0001:(\d+), code size = (\d+)", module)
    if proc:
        break
if not proc:
    problems.append("sorvane.pdb lists no stream_service")
else:
    start, size = int(proc.group(1)), int(proc.group(2))
    lines = []
    name = None
    for text in module.splitlines():
        file = re.match(r"(\S.*) \(MD5: [0-9A-F]+\)$", text)
        if file:
            name = file.group(1)
        for line, address in re.findall(r"(\d+) ([0-9A-F]{8}) ", text + " "):
            if name and start <= int(address, 16) < start + size:
                lines.append((name, int(line)))
    files = sorted({name for name, _ in lines})
    if "engine\\stream.cpp" not in files or len(lines) < 10:
        problems.append(f"sorvane.pdb gives stream_service {len(lines)} lines in {files}, "
                        "not its lines in engine\\stream.cpp")
summary = subprocess.run(["llvm-pdbutil", "dump", "-summary", pdb], capture_output=True,
                         text=True, check=True).stdout
guid = uuid.UUID(re.search(r"GUID: \{([0-9A-F-]+)\}", summary).group(1))
age = int(re.search(r"Age: (\d+)", summary).group(1))
record = subprocess.run(["i686-w64-mingw32-objdump", "-p", dll], capture_output=True, text=True,
                        check=True).stdout
named = re.search(r"RSDS signature ([0-9a-f]{32}) age (\d+) pdb (\S+)\)", record)
if not named or (uuid.UUID(hex=named.group(1)), int(named.group(2)),
                 named.group(3)) != (guid, age, "sorvane.pdb"):
    problems.append(f"sorvane.dll's debug directory does not name sorvane.pdb with its GUID "
                    f"{guid} and age {age}" + (f" ({named.group(0)})" if named else ""))
for problem in problems:
    print(f"package: {problem}", file=sys.stderr)
sys.exit(1 if problems else 0)
EOF

# Every file that a shipped text or the player's help names is in the
# package, or the paragraph that names it says it is part of the source
# repository.
help=$(mktemp)
trap 'rm -f "$link" "$scratch" "$help"' EXIT
./tools/audio-session.sh wine build/wine "$dest/player.exe" --help >"$help" 2>&1 ||
  { echo "package: player.exe --help fails" >&2; failed=1; }
python3 tools/package-references.py "$dest" "player.exe --help=$help" || failed=1

# Every release in the changelog says when it was made.
undated=$(grep -E '^## ' "$dest/CHANGELOG.md" | grep -vE '^## [0-9]+\.[0-9]+ \([0-9]{4}-[0-9]{2}-[0-9]{2}\)$' || true)
if [ -n "$undated" ]; then
  echo "package: CHANGELOG.md has releases without a date (## 1.2 (YYYY-MM-DD)):" $undated >&2
  failed=1
fi

# The stripped DLL still loads, answers, and carries its version resource.
./tools/audio-session.sh wine build/wine "$build/dll_version.exe" "$PWD/$dll" "$version" \
  >/dev/null ||
  { echo "package: the packaged sorvane.dll fails its version check" >&2; failed=1; }

[ "$failed" -eq 0 ] || { echo "package: $dest is not fit to ship" >&2; exit 1; }

(cd out && zip -q -r -X "$name.zip" "$name")
# The archive holds exactly the folder.
diff <(cd out && find "$name" -type f | sort) \
  <(python3 -c 'import sys, zipfile; [print(n) for n in sorted(zipfile.ZipFile(sys.argv[1]).namelist()) if not n.endswith("/")]' "out/$name.zip") ||
  { echo "package: out/$name.zip does not hold what $dest holds" >&2; exit 1; }

# ---- the zip, unpacked alone --------------------------------------------

# In an empty folder, with nothing of the source tree on any path: the
# README's build lines and its CMake commands, run as the README gives them,
# build the examples, and the C program of docs/api.md compiles as written.
# Then the folder is made read-only and each program runs under Wine into a
# private null sink (the package's tools/audio-session.sh, its session
# outside the folder) and exits 0; one is recorded. Nothing in the folder
# may change while they run (root ignores the read-only mode).
alone=$(mktemp -d)
trap 'rm -f "$link" "$scratch" "$help"; tools/audio-session.sh stop "$alone/session" >/dev/null 2>&1 || true; chmod -R u+w "$alone"; rm -rf "$alone"' EXIT
unzip -q "out/$name.zip" -d "$alone"
readme_block() { # the indented block after the line that says $1
  awk -v mark="$1" 'index($0, mark) { found = 1; next }
    found && /^    / { print substr($0, 5); block = 1; next }
    found && block { exit }' "$alone/$name/README.md"
}
build_lines=$(readme_block "one line for C++ and one for C")
clang_line=$(readme_block "With clang and lld")
cmake_lines=$(readme_block "Or with CMake")
[ -n "$build_lines" ] && [ -n "$clang_line" ] && [ -n "$cmake_lines" ] ||
  { echo "package: README.md gives no build lines, no clang line or no CMake commands" >&2; exit 1; }
# The C program of docs/api.md ("The host"), as it is written there.
api_program=$(awk '/^In C, with plain pointers/ { found = 1 }
  found && /^```c$/ { code = 1; next } code && /^```$/ { exit } code { print }' "$alone/$name/docs/api.md")
[ -n "$api_program" ] || { echo "package: docs/api.md has no C program under \"The host\"" >&2; exit 1; }
alone_fail() { echo "package: the unpacked package: $*" >&2; exit 1; }
session=$alone/session
runs() { # PROGRAM... run under Wine in the session, each exiting 0
  local program said
  for program in "$@"; do
    said=$(timeout 60 tools/audio-session.sh wine "$session" "$program" 2>&1) ||
      { printf '%s\n' "$said" >&2; alone_fail "$program fails under Wine"; }
  done
}
(
  cd "$alone/$name"
  rm -f "${examples[@]/%/.exe}"
  bash -euo pipefail -c "$build_lines" || alone_fail "the build lines fail: $build_lines"
  for example in "${examples[@]}"; do
    [ -f "$example.exe" ] || alone_fail "the build lines made no $example.exe"
    mv "$example.exe" "$example.gcc.exe"
  done
  # The clang line links the COFF import library: mingw's is put aside.
  mv lib/libvyr32.a libvyr32.a.aside
  bash -euo pipefail -c "$clang_line" || alone_fail "the clang line fails: $clang_line"
  mv libvyr32.a.aside lib/libvyr32.a
  [ -f plain_c.exe ] || alone_fail "the clang line made no plain_c.exe"
  mv plain_c.exe plain_c.lld.exe
  bash -euo pipefail -c "$cmake_lines" >cmake.log 2>&1 ||
    { cat cmake.log >&2; alone_fail "the CMake commands fail"; }
  rm -f cmake.log
  for example in "${examples[@]}"; do
    [ -f "build/$example.exe" ] || alone_fail "the CMake commands made no build/$example.exe"
  done
  printf '%s\n' "$api_program" >api_program.c
  i686-w64-mingw32-gcc-posix -std=c99 -Wall -Wextra -Wpedantic -Werror -Iinclude \
    -o api_program.exe api_program.c -Llib -lvyr32 || alone_fail "docs/api.md's C program does not compile"
  rm api_program.c
  # The C++ helpers of the host's header need C++11, as the README says.
  printf '%s\n' '#include "sorvane/provider.h"' '#include "vyr32/application.h"' \
    'int main() { vyr32::Entry<uintptr_t(int32_t)> query;' \
    '  return query.bind(0, SORVANE_AUDIO_SERVICES, "PROVIDER_query_attribute") ? 1 : 0; }' \
    >helpers.cpp
  i686-w64-mingw32-g++-posix -std=c++11 -Wall -Wextra -Wpedantic -Werror -Iinclude -c helpers.cpp \
    -o /dev/null || alone_fail "the C++ helpers of include/vyr32/application.h need more than C++11"
  rm helpers.cpp

  find . -printf '%p %s %T@\n' | sort >"$alone/before"
  chmod -R a-w .
  tools/audio-session.sh start "$session" || alone_fail "the private audio session does not start"
  runs "${examples[@]/%/.gcc.exe}" plain_c.lld.exe
  for example in "${examples[@]}"; do
    runs "build/$example.exe"
  done
  said=$(timeout 60 tools/audio-session.sh wine "$session" api_program.exe 2>&1) ||
    { printf '%s\n' "$said" >&2; alone_fail "docs/api.md's C program fails under Wine"; }
  grep -q '^activation answered 0' <<< "$said" ||
    alone_fail "docs/api.md's C program says: $said"
  timeout 60 tools/audio-session.sh record "$session" "$session/hello_3d.wav" hello_3d.gcc.exe \
    >/dev/null || alone_fail "tools/audio-session.sh record fails"
  [ "$(stat -c %s "$session/hello_3d.wav")" -gt $((44100 * 4 / 2)) ] ||
    alone_fail "tools/audio-session.sh record wrote less than the half second hello_3d plays"
  tools/audio-session.sh stop "$session"
  find . -printf '%p %s %T@\n' | sort | diff "$alone/before" - >&2 ||
    alone_fail "running the programs changed the package's folder"
) || exit 1

echo "package: $dest and out/$name.zip (built and run from the zip alone)"
cat "$dest/sizes.txt"
