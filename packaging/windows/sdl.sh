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
# build-windows/sdlwork/; a second run with the same script and source only
# copies what changed into PREFIX.
set -euo pipefail

[ $# = 1 ] || { echo "usage: $0 PREFIX" >&2; exit 2; }
prefix=$1
mkdir -p "$prefix"
prefix=$(cd "$prefix" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
work=$root/build-windows/sdlwork
host=x86_64-w64-mingw32
sudo=
[ "$(id -u)" = 0 ] || sudo=sudo

# Only what the player asks of SDL: the window (windib; the DirectX check
# brings DirectDraw along with DirectSound), waveout and DirectSound sound,
# timers and events. Joystick, CD-ROM, the loadable-object and assembly
# parts are left out. libgcc goes into the DLL so that it needs nothing but
# Windows' own DLLs; the linker strips it and writes no time into it, so
# that the same source gives the same bytes.
options=(--host=$host --prefix=/ --enable-shared --disable-static
         --enable-video --disable-video-opengl --enable-directx
         --enable-audio --disable-joystick --disable-cdrom
         --disable-loadso --disable-assembly --disable-nasm --disable-stdio-redirect)
ldflags="-static-libgcc -Wl,--no-insert-timestamp -Wl,-s"
# The source's folder is named in the DLL (an assertion's file name) by its
# path inside the package, wherever it was unpacked.
cflags="-O2 -ffile-prefix-map=SOURCE/="
# The build is kept by its options: a changed option builds afresh in a
# folder of its own, while the unpacked source stays.
key=$(printf '%s\n' "${options[@]}" "$ldflags" "$cflags" | sha256sum | cut -c1-16)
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
# a stanza of the same URIs, Suites, Components and key (disabled stanzas
# left out); for one-line lists the same line with deb-src.
srcdeb822=/etc/apt/sources.list.d/quortun-deb-src.sources
srconeline=/etc/apt/sources.list.d/quortun-deb-src.list
hassource() { apt-cache showsrc libsdl1.2 2>/dev/null | grep -q '^Package: libsdl1.2$'; }
# Lists not yet fetched may be all that is missing.
if ! hassource && [ -z "$updated" ]; then
    $sudo apt-get update
    updated=1
fi
if ! hassource; then
    tmp=$(mktemp -d)
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] && [ "$f" != "$srcdeb822" ] || continue
        awk '
            function flush() {
                if (types ~ /(^| )deb( |$)/ && types !~ /deb-src/ && uris != "" && enabled != "no") {
                    print "Types: deb-src"; print "URIs: " uris; print "Suites: " suites
                    if (comps != "") print "Components: " comps
                    if (signed != "") print "Signed-By: " signed
                    print ""
                }
                types = uris = suites = comps = signed = enabled = field = ""
            }
            /^[ \t]*$/ { flush(); next }
            /^#/ { next }
            /^[ \t]/ { if (field == "signed-by") signed = signed "\n" $0; next }
            {
                value = $0; field = tolower(value); sub(/:.*/, "", field); sub(/^[^:]*:[ \t]*/, "", value)
                if (field == "types") types = value
                if (field == "uris") uris = value
                if (field == "suites") suites = value
                if (field == "components") comps = value
                if (field == "signed-by") signed = value
                if (field == "enabled") enabled = tolower(value)
            }
            END { flush() }' "$f" >>"$tmp/sources"
    done
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$f" ] && [ "$f" != "$srconeline" ] || continue
        sed -n 's/^[ \t]*deb\([ \t]\)/deb-src\1/p' "$f" | while read -r line; do
            grep -qsxF "$line" /etc/apt/sources.list /etc/apt/sources.list.d/*.list || echo "$line" >>"$tmp/list"
        done
    done
    [ -s "$tmp/sources" ] || [ -s "$tmp/list" ] || { echo "no deb entries in apt's sources to mirror" >&2; exit 1; }
    [ ! -s "$tmp/sources" ] || $sudo install -m 644 "$tmp/sources" "$srcdeb822"
    [ ! -s "$tmp/list" ] || $sudo install -m 644 "$tmp/list" "$srconeline"
    rm -rf "$tmp"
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

build=$work/build-$key
rm -rf "$work"/build-* "$work"/install-*
mkdir -p "$build"
(
    cd "$build"
    "$src/configure" "${options[@]}" CC=$host-gcc-posix CFLAGS="${cflags/SOURCE/$src}" LDFLAGS="$ldflags" >configure.log 2>&1 ||
        { tail -n 40 configure.log >&2; exit 1; }
    make -j"$(nproc | awk '{print ($1 > 8 ? 8 : $1)}')" >make.log 2>&1 || { tail -n 40 make.log >&2; exit 1; }
    make install DESTDIR="$build/stage" >install.log 2>&1 || { tail -n 40 install.log >&2; exit 1; }
)
mkdir -p "$built/include/SDL" "$built/lib" "$built/bin"
cp "$build"/stage/include/SDL/*.h "$built/include/SDL/"
cp "$build/stage/lib/libSDL.dll.a" "$built/lib/"
cp "$build/stage/bin/SDL.dll" "$built/bin/"

# Nothing but Windows' own DLLs.
imports=$($host-objdump -p "$built/bin/SDL.dll" | sed -n 's/^\tDLL Name: //p')
foreign=$(grep -viE '^(kernel32|user32|gdi32|winmm|advapi32|msvcrt|shell32|ole32|imm32|version|ntdll)\.dll$' <<<"$imports" || true)
[ -z "$foreign" ] || { echo "SDL.dll needs DLLs Windows does not have: $foreign" >&2; exit 1; }

touch "$built/done"
install_into_prefix
