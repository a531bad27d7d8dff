#!/bin/sh
# Installs the build into a fresh prefix, then builds and runs a small C
# program against it through pkg-config alone, as a user outside the system's
# prefixes would: the installed tavrik.pc must point into that prefix.
# Usage: check_installed_pkg_config.sh BUILD_DIR C_COMPILER [EXTRA_FLAGS...]
set -eu
build=$1
compiler=$2
shift 2

prefix=$(mktemp -d "${TMPDIR:-/tmp}/tavrik-prefix-XXXXXX")
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix/usr" >/dev/null

pcdir=$(dirname "$(find "$prefix" -name tavrik.pc | head -n 1)")
flags=$(PKG_CONFIG_PATH=$pcdir pkg-config --cflags --libs tavrik)
libdir=$(PKG_CONFIG_PATH=$pcdir pkg-config --variable=libdir tavrik)
case $flags in
  *"$prefix"*) ;;
  *) echo "pkg-config points outside the install prefix: $flags" >&2; exit 1 ;;
esac

cat >"$prefix/game.c" <<'PROGRAM'
#include <stdio.h>
#include <string.h>
#include <tavrik/tavrik.h>

int main(void) {
  TAVRIK_Vector3 origin = {0.0f, 0.0f, 0.0f};
  int devices = TAVRIK_GetNumDevice();
  printf("devices %d, %s\n", devices, TAVRIK_ErrorName(TAVRIK_ERROR_NO_SOUND));
  return devices > 0 && origin.x == 0.0f && strcmp(TAVRIK_ErrorName(-1), "TAVRIK_ERROR_NO_SOUND") == 0 ? 0 : 1;
}
PROGRAM
# shellcheck disable=SC2086  # the flags are words
"$compiler" -std=c99 -o "$prefix/game" "$prefix/game.c" $flags "$@" -Wl,-rpath,"$libdir"
cd "$prefix"
# In a sanitizer build the program and tools end without freeing the library
# (a game may too); leaks are the other tests' business.
export ASAN_OPTIONS=detect_leaks=0
TAVRIK_LOG=off "$prefix/game"

# The installed tools run from the prefix, finding the library on their own.
TAVRIK_LOG=off "$prefix/usr/bin/tavrik-devices" >/dev/null
for tool in tavrik-devices tavrik-decode; do
  "$prefix/usr/bin/$tool" --help | grep -q "^usage: $tool" || { echo "$tool --help printed no usage" >&2; exit 1; }
done
echo "installed into $prefix/usr: pkg-config, the header, the library and the tools work"
