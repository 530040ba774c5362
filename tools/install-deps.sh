#!/usr/bin/env bash
# Installs what the build, the unit tests under Wine and the end-to-end tests need,
# on a Debian machine as root. Quick when everything is already present.
set -euo pipefail

need=()
command -v cmake >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
command -v clang++ >/dev/null || need+=(clang)
# The win32 build: lld links the DLL and writes its PDB; llvm's tools strip it,
# read the PDB back and make the package's COFF import library.
command -v ld.lld >/dev/null || need+=(lld)
command -v llvm-pdbutil >/dev/null && command -v llvm-objcopy >/dev/null &&
  command -v llvm-dlltool >/dev/null || need+=(llvm)
# GoogleTest: the native build links the installed libraries; the cross
# build compiles the sources the distribution ships.
dpkg -s libgtest-dev >/dev/null 2>&1 || need+=(libgtest-dev)
[ -d /usr/src/googletest ] || need+=(googletest)
[ -f /usr/include/benchmark/benchmark.h ] || need+=(libbenchmark-dev)
ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 || need+=(libclang-rt-dev)
command -v i686-w64-mingw32-g++-posix >/dev/null || need+=(g++-mingw-w64-i686)
command -v wine >/dev/null || need+=(wine)
dpkg -s wine32:i386 >/dev/null 2>&1 || need+=(wine32:i386)
command -v pulseaudio >/dev/null || need+=(pulseaudio)
command -v parec >/dev/null || need+=(pulseaudio-utils)
dpkg -s libpulse0:i386 >/dev/null 2>&1 || need+=(libpulse0:i386)
command -v sox >/dev/null || need+=(sox)
command -v python3 >/dev/null || need+=(python3)
command -v zip >/dev/null || need+=(zip)
command -v unzip >/dev/null || need+=(unzip)
command -v clang-format >/dev/null || need+=(clang-format)
# The player's pictures (play.py --plot, the demo), drawn by Debian's Python.
dpkg -s python3-matplotlib >/dev/null 2>&1 || need+=(python3-matplotlib)
dpkg -s python3-numpy >/dev/null 2>&1 || need+=(python3-numpy)
# The benchmarks' instruction and cache-line counts (tools/tick_counts.py).
command -v valgrind >/dev/null || need+=(valgrind)

if [ ${#need[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "missing packages: ${need[*]}; run this script as root to install them" >&2
  exit 1
fi

echo "installing: ${need[*]}"
export DEBIAN_FRONTEND=noninteractive
dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
apt-get update -q
apt-get install -y -q --no-install-recommends "${need[@]}"
