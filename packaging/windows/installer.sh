#!/bin/bash
# Makes BUILD/quortun-VERSION-win64-setup.exe from the Windows build's
# folder BUILD (build-windows by default) with makensis; VERSION is the
# project's, from CMakeLists.txt.
#
#   packaging/windows/installer.sh [BUILD]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build-windows}" && pwd)
version=$(sed -n 's/^project(quortun VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
[ -n "$version" ] || { echo "no project version in $root/CMakeLists.txt" >&2; exit 1; }
out=$build/quortun-$version-win64-setup.exe
makensis -V2 -DSOURCE="$build" -DVERSION="$version" -DICON="$root/data/quortun.ico" -DOUTFILE="$out" \
    "$root/packaging/windows/installer.nsi"
echo "$out"
