#!/bin/bash
# Builds the classic SDL 1.2 for 64-bit Windows from Debian's own source
# package and installs into PREFIX what the Windows build needs and ships:
# include/SDL/*.h, lib/libSDL.dll.a and bin/SDL.dll.
#
#   packaging/windows/sdl.sh PREFIX
#
# The source comes from the archive apt is configured with (deb-src entries
# mirroring the deb ones are added where missing), unpacked by dpkg-source,
# which applies Debian's patches. The work is kept under
# build-windows/sdl/; a second run with the same script and source only
# copies what changed into PREFIX.
set -euo pipefail

[ $# = 1 ] || { echo "usage: $0 PREFIX" >&2; exit 2; }
prefix=$1
mkdir -p "$prefix"
prefix=$(cd "$prefix" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
work=$root/build-windows/sdl
host=x86_64-w64-mingw32
sudo=
[ "$(id -u)" = 0 ] || sudo=sudo

# Only what the player asks of SDL: the window (windib; the DirectX check
# brings DirectDraw along with DirectSound), waveout and DirectSound sound,
# timers and events. Joystick, CD-ROM, the loadable-object and assembly
# parts are left out. libgcc goes into the DLL so that it needs nothing but
# Windows' own DLLs.
options=(--host=$host --prefix=/ --enable-shared --disable-static
         --enable-video --disable-video-opengl --enable-directx
         --enable-audio --disable-joystick --disable-cdrom
         --disable-loadso --disable-assembly --disable-nasm --disable-stdio-redirect)
ldflags="-static-libgcc"
key=$( (cat "$0"; printf '%s\n' "${options[@]}" "$ldflags") | sha256sum | cut -c1-16)
built=$work/install-$key
outputs=(bin/SDL.dll lib/libSDL.dll.a)

install_into_prefix() {
    mkdir -p "$prefix/include/SDL" "$prefix/lib" "$prefix/bin"
    local f
    for f in "$built"/include/SDL/*.h "${outputs[@]/#/$built/}"; do
        local to=$prefix/${f#"$built"/}
        cmp -s "$f" "$to" || cp "$f" "$to"
    done
}

if [ -f "$built/done" ]; then
    install_into_prefix
    exit 0
fi

# The tools: the cross compilers of the POSIX thread model, make, and
# dpkg-source to unpack and patch the source.
need=()
for p in gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 make dpkg-dev; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || need+=("$p")
done
updated=
if ((${#need[@]})); then
    $sudo apt-get update
    updated=1
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${need[@]}"
fi

# deb-src entries for every deb entry that has none: for the deb822 files
# a stanza of the same URIs, Suites, Components and key; for one-line lists
# the same line with deb-src.
srclist=/etc/apt/sources.list.d/quortun-deb-src.sources
if ! apt-cache showsrc libsdl1.2 2>/dev/null | grep -q '^Package: libsdl1.2$'; then
    tmp=$(mktemp)
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] && [ "$f" != "$srclist" ] || continue
        awk '
            function flush() {
                if (types ~ /(^| )deb( |$)/ && types !~ /deb-src/ && uris != "") {
                    print "Types: deb-src"; print "URIs: " uris; print "Suites: " suites
                    if (comps != "") print "Components: " comps
                    if (signed != "") print "Signed-By: " signed
                    print ""
                }
                types = uris = suites = comps = signed = ""
            }
            /^[ \t]*$/ { flush(); next }
            /^#/ { next }
            { line = $0; name = tolower(line); sub(/:.*/, "", name); sub(/^[^:]*:[ \t]*/, "", line) }
            name == "types" { types = line }
            name == "uris" { uris = line }
            name == "suites" { suites = line }
            name == "components" { comps = line }
            name == "signed-by" { signed = line }
            END { flush() }' "$f" >>"$tmp"
    done
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$f" ] || continue
        sed -n 's/^[ \t]*deb\([ \t]\)/deb-src\1/p' "$f" | while read -r line; do
            grep -qsxF "$line" /etc/apt/sources.list /etc/apt/sources.list.d/*.list ||
                printf 'Types: deb-src\nURIs: %s\nSuites: %s\nComponents: %s\n\n' \
                    "$(awk '{print $2}' <<<"$line")" "$(awk '{print $3}' <<<"$line")" \
                    "$(cut -d' ' -f4- <<<"$line")" >>"$tmp"
        done
    done
    [ -s "$tmp" ] || { echo "no deb entries in apt's sources to mirror" >&2; exit 1; }
    $sudo install -m 644 "$tmp" "$srclist"
    rm -f "$tmp"
    $sudo apt-get update
    updated=1
fi

# The source, unpacked and patched by dpkg-source, kept across runs.
mkdir -p "$work/source"
src=$(find "$work/source" -mindepth 2 -maxdepth 2 -name configure.in -printf '%h\n' 2>/dev/null | head -n1)
if [ -z "$src" ]; then
    rm -rf "$work/source"
    mkdir -p "$work/source"
    # apt's download user cannot write into root's folders; the warning
    # that it downloads as root instead says nothing here.
    (cd "$work/source" && apt-get source libsdl1.2 2> >(grep -v 'unsandboxed as root' >&2)) || {
        [ -n "$updated" ] && exit 1
        $sudo apt-get update
        (cd "$work/source" && apt-get source libsdl1.2)
    }
    src=$(find "$work/source" -mindepth 2 -maxdepth 2 -name configure.in -printf '%h\n' | head -n1)
    [ -n "$src" ] || { echo "the unpacked source of libsdl1.2 has no configure.in" >&2; exit 1; }
fi

# Built out of the source tree, so that a changed option rebuilds from a
# clean folder while the patched source stays.
build=$work/build-$key
rm -rf "$build" "$built"
mkdir -p "$build"
(
    cd "$build"
    "$src/configure" "${options[@]}" CC=$host-gcc-posix CFLAGS="-O2" LDFLAGS="$ldflags" >configure.log 2>&1 ||
        { tail -n 40 configure.log >&2; exit 1; }
    make -j"$(nproc | awk '{print ($1 > 8 ? 8 : $1)}')" >make.log 2>&1 || { tail -n 40 make.log >&2; exit 1; }
    make install DESTDIR="$build/stage" >install.log 2>&1 || { tail -n 40 install.log >&2; exit 1; }
)
mkdir -p "$built/include/SDL" "$built/lib" "$built/bin"
cp "$build"/stage/include/SDL/*.h "$built/include/SDL/"
cp "$build/stage/lib/libSDL.dll.a" "$built/lib/"
$host-strip -o "$built/bin/SDL.dll" "$build/stage/bin/SDL.dll"

# Nothing but Windows' own DLLs.
imports=$($host-objdump -p "$built/bin/SDL.dll" | sed -n 's/^\tDLL Name: //p')
foreign=$(grep -viE '^(kernel32|user32|gdi32|winmm|advapi32|msvcrt|shell32|ole32|imm32|version|ntdll)\.dll$' <<<"$imports" || true)
[ -z "$foreign" ] || { echo "SDL.dll needs DLLs Windows does not have: $foreign" >&2; exit 1; }

touch "$built/done"
install_into_prefix
