#!/usr/bin/env bash
# Usage: check_exports.sh LIBQUILLOMAT LIBPLATFORM EXPORT_LIST PLATFORM_DIR
# Fails when the bundle's dynamic symbol table differs from the export list
# in either direction, when the bundle and the platform library export a
# name in common, or when the platform library exports a C++ name or a name
# no platform header declares.
set -euo pipefail
lib=$1 platform=$2 list=$3 headers=$4
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# (Names the sanitizers add to an instrumented build are not the library's.)
defined() { nm -D --defined-only "$1" | awk '{print $NF}' | sed 's/@.*//' | grep -v '^__\(odr_\)\?asan' | sort -u; }
defined "$lib" > "$tmp/lib"
defined "$platform" > "$tmp/platform"
grep -E '^[A-Za-z_]' "$list" | sort -u > "$tmp/list"
status=0
if ! diff -u "$tmp/list" "$tmp/lib" > "$tmp/diff"; then
  echo "libquillomat exports differ from the export list (- listed only, + exported only):"
  cat "$tmp/diff"
  status=1
fi
common=$(comm -12 "$tmp/lib" "$tmp/platform")
if [ -n "$common" ]; then
  echo "names exported by both libquillomat and libquillomat-platform:"
  echo "$common"
  status=1
fi
cxx=$(grep '^_Z' "$tmp/platform" || true)
if [ -n "$cxx" ]; then
  echo "C++ names exported by the platform library:"
  echo "$cxx" | c++filt
  status=1
fi
cat "$headers"/*/*.h > "$tmp/declared"
while read -r name; do
  grep -qw -- "$name" "$tmp/declared" || { echo "exported by the platform library but declared in no header: $name"; status=1; }
done < "$tmp/platform"
[ $status -eq 0 ] && echo "exports: $(wc -l < "$tmp/lib") names, all listed, none shared with the platform"
exit $status
