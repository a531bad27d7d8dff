#!/bin/sh
# Installs the build into a fresh prefix, takes the README's C program as it
# is written (the first C block after "## A tour of the API"), builds it
# against the installed header and libTavrikd.so through pkg-config and runs it
# on the "Silent output" device with a short WAVE file.
# Usage: check_readme_example.sh README BUILD_DIR C_COMPILER [EXTRA_FLAGS...]
set -eu
readme=$1
build=$2
compiler=$3
shift 3

prefix=$(mktemp -d "${TMPDIR:-/tmp}/tavrik-readme-XXXXXX")
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix/usr" >/dev/null

awk '/^## A tour of the API/ { tour = 1 }
     tour && /^```c$/ { inside = 1; next }
     inside && /^```$/ { exit }
     inside { print }' "$readme" >"$prefix/game.c"
[ -s "$prefix/game.c" ] || { echo "no C example in $readme" >&2; exit 1; }

pcdir=$(dirname "$(find "$prefix" -name tavrik.pc | head -n 1)")
flags=$(PKG_CONFIG_PATH=$pcdir pkg-config --cflags --libs tavrik)
libdir=$(PKG_CONFIG_PATH=$pcdir pkg-config --variable=libdir tavrik)
# shellcheck disable=SC2086  # the flags are words
"$compiler" -std=c99 -Wall -Wextra -pedantic -Werror -o "$prefix/game" "$prefix/game.c" $flags "$@" \
  -Wl,-rpath,"$libdir"

# 1.5 s of 16-bit mono silence at 44100 Hz (66150 frames): long enough to stream,
# and for the example to slide it all the way right.
le32() { printf "\\$(printf %03o $(($1 & 255)))\\$(printf %03o $(($1 >> 8 & 255)))\\$(printf %03o $(($1 >> 16 & 255)))\\$(printf %03o $(($1 >> 24 & 255)))"; }
le16() { printf "\\$(printf %03o $(($1 & 255)))\\$(printf %03o $(($1 >> 8 & 255)))"; }
{
  printf RIFF; le32 $((36 + 132300)); printf WAVEfmt\ ; le32 16; le16 1; le16 1; le32 44100; le32 88200; le16 2
  le16 16; printf data; le32 132300; head -c 132300 /dev/zero
} >"$prefix/shot.wav"

cd "$prefix"
export ASAN_OPTIONS=detect_leaks=0
output=$("$prefix/game" shot.wav "Silent output" 2>"$prefix/warning")
[ "$output" = "playing on Silent output
played shot.wav (1500 ms)" ] || { echo "the example printed: $output" >&2; exit 1; }
grep -q '^"Silent output" plays nothing' "$prefix/warning" ||
  { echo "the example gave no warning that \"Silent output\" plays nothing: $(cat "$prefix/warning")" >&2; exit 1; }
grep -q "TAVRIK_Sample_PlayEx(0x10000, 0, 1, 1, 0, 80, 0, 0)" Tavrik.log ||
  { echo "the log shows no play" >&2; exit 1; }
grep -q "TAVRIK_Channel_SetPan(0x.*, 100)" Tavrik.log || { echo "the voice was never steered to the right" >&2; exit 1; }
tail -n 1 Tavrik.log | grep -q "TAVRIK_Free()$" || { echo "the log does not end with TAVRIK_Free" >&2; exit 1; }
echo "the README's example builds against the installed library and plays on \"Silent output\""
