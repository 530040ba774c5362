#!/usr/bin/env bash
# Reads the DLL's import table: the provider may import only the host's
# functions from vyr32.dll by their bare names, Sleep, timeGetTime, the
# trace's GetEnvironmentVariableA and OutputDebugStringA, and a few C runtime
# helpers; never a memory allocator or a thread creator.
set -euo pipefail
objdump=$1
dll=$2
table=$("$objdump" -p "$dll")

fail=0
imports=$(printf '%s\n' "$table" | awk '
  /DLL Name:/ { dll = tolower($3); next }
  /^[ \t]*$/ { dll = ""; next }
  dll != "" && NF >= 3 && $1 ~ /^[0-9a-f]+$/ && $2 ~ /^[0-9]+$/ { print dll " " $3 }')

if [ -z "$imports" ]; then
  echo "no imports found in $dll" >&2
  exit 1
fi
echo "$imports"

forbidden='^(malloc|calloc|realloc|free|_?aligned_malloc|_?aligned_free|_Znw.*|_Zna.*|_Zdl.*|_Zda.*|HeapAlloc|HeapReAlloc|HeapFree|HeapCreate|LocalAlloc|GlobalAlloc|VirtualAlloc|VirtualAllocEx|CreateThread|CreateRemoteThread|_beginthread|_beginthreadex)$'
while read -r from name; do
  if [[ $name =~ $forbidden ]]; then
    echo "forbidden import: $name from $from" >&2
    fail=1
  fi
  case "$from" in
    vyr32.dll)
      if [[ $name == *@* ]]; then
        echo "decorated host import: $name" >&2
        fail=1
      fi
      ;;
    # The trace reads its switch and writes its lines with the two others.
    kernel32.dll) [[ $name == Sleep || $name == GetEnvironmentVariableA || $name == OutputDebugStringA ]] ||
      { echo "unexpected kernel32 import: $name" >&2; fail=1; } ;;
    winmm.dll) [[ $name == timeGetTime ]] || { echo "unexpected winmm import: $name" >&2; fail=1; } ;;
    msvcrt.dll) ;;
    *) echo "unexpected library: $from ($name)" >&2; fail=1 ;;
  esac
done <<< "$imports"

for host_fn in NEX_provider_library_handle NEX_register_interface NEX_unregister_interface \
  ZOR_get_preference ZOR_lock ZOR_unlock; do
  grep -q "^vyr32.dll $host_fn\$" <<< "$imports" || { echo "missing host import: $host_fn" >&2; fail=1; }
done
exit $fail
