#!/bin/bash
# Makes data/quortun.ico, the Windows programs' and songs' icon, from
# data/quortun.png, the desktop entry's: the 48x48 picture as it is, 16 and
# 32 averaged down from it (the letter's cells are five pixels wide, so
# dropping pixels would make its strokes uneven), 256 blown up pixel for
# pixel and kept as PNG, as Windows takes that size. The file is kept in the
# source tree like the PNG, so that building needs neither tool;
# tests/windows/icon.py says when it no longer matches.
#
#   packaging/windows/icon.sh      (needs imagemagick and icoutils)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
png=$root/data/quortun.png
for size in 16 32; do
    convert "$png" -alpha off -filter box -resize ${size}x$size -strip "PNG32:$tmp/$size.png"
done
convert "$png" -alpha off -strip "PNG32:$tmp/48.png"
convert "$png" -alpha off -filter point -resize 256x256 -strip "PNG32:$tmp/256.png"
icotool -c -o "$root/data/quortun.ico" "$tmp/16.png" "$tmp/32.png" "$tmp/48.png" -r "$tmp/256.png"
