#!/bin/bash
# Makes BUILD/quortun-VERSION-win64-setup.exe with makensis from the
# Windows build's zip in BUILD (build-windows by default), so that the
# installer puts in Program Files what the zip holds; VERSION is the
# project's, from CMakeLists.txt.
#
#   packaging/windows/installer.sh [BUILD]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build-windows}" && pwd)
version=$(sed -n 's/^project(quortun VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
[ -n "$version" ] || { echo "no project version in $root/CMakeLists.txt" >&2; exit 1; }
name=quortun-$version-win64
files=$build/installer-files
rm -rf "$files"
python3 -m zipfile -e "$build/$name.zip" "$files"
makensis -V2 -DSOURCE="$files/$name" -DVERSION="$version" -DICON="$root/data/quortun.ico" \
    -DOUTFILE="$build/$name-setup.exe" "$root/packaging/windows/installer.nsi"
rm -rf "$files"
echo "$build/$name-setup.exe"
