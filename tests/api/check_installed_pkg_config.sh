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
# tavrik-devices says where the log went, or that it could not be written.
mkdir "$prefix/logs"
for case in "|$prefix/logs/Tavrik.log" "devices.log|$prefix/logs/devices.log" "$prefix/logs/x.log|$prefix/logs/x.log" \
  "/nonexistent/dir/x.log|" "$prefix/logs|"; do
  log=${case%%|*}
  written=${case#*|}
  said=$(cd "$prefix/logs" && TAVRIK_LOG=$log "$prefix/usr/bin/tavrik-devices" | tail -n 1)
  if [ -n "$written" ]; then
    expected="Device report and call log: $written"
    [ -s "$written" ] || { echo "TAVRIK_LOG=$log: no log in $written" >&2; exit 1; }
  else
    expected="No log: ${log} could not be written (TAVRIK_LOG=/path/file names another)"
  fi
  [ "$said" = "$expected" ] || { echo "TAVRIK_LOG=$log: tavrik-devices said: $said" >&2; exit 1; }
done
for tool in tavrik-devices tavrik-decode; do
  "$prefix/usr/bin/$tool" --help | grep -q "^usage: $tool" || { echo "$tool --help printed no usage" >&2; exit 1; }
done
# The installed decoder opens the module plug-in installed beside the library
# (not the build tree's): a one-note module, written byte by byte.
module="$prefix/tone.mod"
head -c 2172 /dev/zero >"$module"
# shellcheck disable=SC2059  # the bytes are octal escapes
put() { printf "$2" | dd of="$module" bs=1 seek="$1" conv=notrunc status=none; }
put 42 '\000\040'          # sample 1: 32 words long,
put 45 '\100'               # at full volume,
put 48 '\000\001'          # not looped
put 950 '\001'              # one order: pattern 0
put 1080 'M.K.'
put 1084 '\001\254\020\000'  # row 0: sample 1 at period 428
put 2108 '\050\050\050\050\330\330\330\330'
LD_DEBUG=files "$prefix/usr/bin/tavrik-decode" "$module" "$prefix/tone.wav" >"$prefix/decode.out" 2>"$prefix/decode.err"
grep -q "^Tracker module" "$prefix/decode.out" || { echo "the installed tavrik-decode did not decode a module" >&2; exit 1; }
grep -q "opening file=$prefix/usr/.*libTavrikdModplug.so" "$prefix/decode.err" ||
  { echo "the installed tavrik-decode did not open the installed module plug-in" >&2; exit 1; }
echo "installed into $prefix/usr: pkg-config, the header, the library and the tools work"
