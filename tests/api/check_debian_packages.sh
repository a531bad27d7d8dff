#!/bin/sh
# Makes the Debian packages of the build with cpack, checks each package's
# name, dependencies and files, unpacks them all into a scratch root (dpkg -x,
# no chroot) and builds and runs a C program and a tool from that root.
# Usage: check_debian_packages.sh BUILD_DIR C_COMPILER [EXTRA_FLAGS...]
set -eu
build=$1
compiler=$2
shift 2

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tavrik-deb-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fail() { echo "$*" >&2; exit 1; }

(cd "$scratch" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >cpack.log 2>&1) ||
  { cat "$scratch/cpack.log" >&2; fail "cpack could not make the packages"; }

# The one package whose Package field is $1.
package() {
  for deb in "$scratch"/out/*.deb; do
    [ "$(dpkg-deb -f "$deb" Package)" = "$1" ] && { echo "$deb"; return; }
  done
  fail "no package $1 among: $(ls "$scratch"/out)"
}
runtime=$(package libtavrik0)
dev=$(package libtavrik-dev)
tools=$(package tavrik-tools)
[ "$(ls "$scratch"/out/*.deb | wc -l)" -eq 3 ] || fail "more packages than the three: $(ls "$scratch"/out)"

# Depends holds every name given, each as a whole package name.
depends_on() {
  depends=$(dpkg-deb -f "$1" Depends)
  shift
  for name in "$@"; do
    echo "$depends" | tr ',' '\n' | grep -Eq "^ *$name( |\$)" || fail "$name is not among the dependencies: $depends"
  done
}
version=$(dpkg-deb -f "$runtime" Version)
[ "$(dpkg-deb -I "$runtime" shlibs)" = "libTavrikd 0 libtavrik0 (= $version)" ] ||
  fail "the library package's shlibs: $(dpkg-deb -I "$runtime" shlibs)"
dpkg-deb -I "$runtime" triggers | grep -qx "activate-noawait ldconfig" || fail "the library package leaves the loader's cache be"
# The codec libraries are opened on use, so only their declaration brings them.
depends_on "$runtime" libc6 libstdc\\+\\+6 libsdl2-2.0-0 libmysofa1 libmodplug1 libvorbisfile3 'libavformat[0-9]+' \
  'libavcodec[0-9]+' 'libavutil[0-9]+' 'libswresample[0-9]+'
depends_on "$dev" "libtavrik0 \\(= $version\\)"
depends_on "$tools" "libtavrik0 \\(= $version\\)" libc6

# Each file in the package it belongs to, and nothing of the build tree.
has() {
  listing=$(dpkg-deb -c "$1")
  shift
  for path in "$@"; do
    echo "$listing" | grep -q " \\./usr/$path\\( ->\\|\$\\)" || fail "$path is not in the package: $listing"
  done
}
has "$runtime" lib/libTavrikd.so.0 lib/libTavrikd.so.0.1.0 lib/libTavrikdModplug.so
has "$dev" include/tavrik/tavrik.h include/tavrik/version.h lib/libTavrikd.so lib/pkgconfig/tavrik.pc \
  lib/cmake/Tavrik/TavrikConfig.cmake lib/cmake/Tavrik/TavrikTargets.cmake
has "$tools" bin/tavrik-play bin/tavrik-devices bin/tavrik-decode
dpkg-deb -c "$runtime" | grep -q "include/\\|bin/\\|lib/libTavrikd.so\$" && fail "the runtime package holds development files"
dpkg-deb -c "$tools" | grep -q "\\./usr/lib/" && fail "the tools package holds libraries"

root="$scratch/root"
for deb in "$runtime" "$dev" "$tools"; do dpkg -x "$deb" "$root"; done
grep -qx "prefix=/usr" "$root/usr/lib/pkgconfig/tavrik.pc" || fail "tavrik.pc does not name /usr: $(cat "$root/usr/lib/pkgconfig/tavrik.pc")"
[ "$(readlink "$root/usr/lib/libTavrikd.so")" = libTavrikd.so.0 ] || fail "libTavrikd.so does not link to libTavrikd.so.0"
grep -rlq "$build" "$root/usr/lib/pkgconfig" "$root/usr/lib/cmake" && fail "a packaged file names the build tree $build"
for binary in "$root"/usr/bin/* "$root"/usr/lib/*.so*; do
  readelf -d "$binary" | grep -E "RPATH|RUNPATH" | grep -q "$build" && fail "$binary looks for libraries in $build"
done

# A program built against the unpacked header and library through pkg-config,
# as the installed packages would serve it (the sysroot stands for /).
cat >"$scratch/game.c" <<'PROGRAM'
#include <stdio.h>
#include <tavrik/tavrik.h>

int main(void) {
  int devices = TAVRIK_GetNumDevice();
  printf("%d devices\n", devices);
  return devices > 0 && TAVRIK_ENVIRONMENT_PSYCHOTIC == 25 ? 0 : 1;
}
PROGRAM
flags=$(PKG_CONFIG_SYSROOT_DIR=$root PKG_CONFIG_LIBDIR=$root/usr/lib/pkgconfig pkg-config --cflags --libs tavrik)
# shellcheck disable=SC2086  # the flags are words
"$compiler" -std=c99 -o "$scratch/game" "$scratch/game.c" $flags "$@"
export ASAN_OPTIONS=detect_leaks=0 TAVRIK_LOG=off
LD_LIBRARY_PATH=$root/usr/lib "$scratch/game" >/dev/null || fail "the program built against the packages did not run"
# The packaged tools find the packaged library beside them.
"$root/usr/bin/tavrik-devices" | grep -q "Silent output" || fail "the packaged tavrik-devices did not run"
echo "libtavrik0, libtavrik-dev and tavrik-tools $version: dependencies, files and a program built against them"
