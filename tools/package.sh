#!/usr/bin/env bash
# The release package for game teams: installs what is missing, builds the
# win32 preset, checks the DLL's import table and version resource, and
# writes out/sorvane-VERSION/ and out/sorvane-VERSION.zip with
#   sorvane.dll        stripped, linked to its debug file
#   sorvane.debug      its symbols and debug information, kept apart
#   vyr32.dll          the stand-in host library, player.exe, hello_3d.exe
#   include/, examples/, docs/, README.md
# then checks what it wrote: every file there, no debug sections or symbols
# left in the DLL, a debug link that matches its debug file, and no
# program that needs a library the package and Windows do not have.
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
files=(
  "include/sorvane/provider.h include/sorvane/provider.h"
  "docs/abi.md docs/abi.md"
  "docs/api.md docs/api.md"
  "docs/release.md docs/release.md"
  "examples/hello_3d.cpp examples/hello_3d.cpp"
)
programs=(player.exe vyr32.dll hello_3d.exe)
missing=()
failed=0

# The shipped DLL carries no debug sections and no symbol table; gdb finds
# them in sorvane.debug beside it through the debug link (name and CRC).
"$objcopy" --only-keep-debug "$build/sorvane.dll" "$dest/sorvane.debug"
"$objcopy" --strip-all --add-gnu-debuglink="$dest/sorvane.debug" "$build/sorvane.dll" \
  "$dest/sorvane.dll"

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

for item in "${missing[@]}"; do
  echo "package: missing: $item" >&2
  failed=1
done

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

echo "package: $dest and out/$name.zip"
(cd "$dest" && find . -type f -printf '%10s  %P\n' | sort -k2)
