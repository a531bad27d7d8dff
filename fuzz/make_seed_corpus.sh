#!/usr/bin/env bash
# Remakes the seed inputs of the decoder harnesses with sox, lame, twolame
# and ffmpeg (scripts/deps installs them): a few tiny valid files per format,
# each behind a read plan; then those of the API-sequence harness
# (make_api_seeds.py). Inputs that once found a fault are committed beside
# the seeds by hand and are not touched here. The encoders' output varies a
# little between versions, so the committed seeds are the ones that count.
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A read plan: flags (mono/stereo per read, stereo full decode), a full-decode
# chunk selector, then for each read a 16-bit position fraction and a count
# selector. The bytes are spread so seeds start with varied reads.
plan() {
  local reads=$1 seed=$2
  python3 -c "
import random, sys
r = random.Random($seed)
sys.stdout.buffer.write(bytes([r.randrange(256) for _ in range(2 + 3 * $reads)]))"
}

seed() {  # seed <corpus> <reads> <name> <file>
  local corpus=$1 reads=$2 name=$3 file=$4
  mkdir -p "corpus/$corpus"
  { plan "$reads" "$(cksum <<<"$name" | cut -d' ' -f1)"; cat "$file"; } >"corpus/$corpus/seed-$name"
}

quiet=(-hide_banner -loglevel error -y)
sox -n -r 8000 -c 1 -b 16 "$work/mono16.wav" synth 0.05 sine 440
sox -n -r 11025 -c 2 -b 8 "$work/stereo8.wav" synth 0.04 sine 300 sine 500
sox -n -r 8000 -c 2 -b 24 "$work/stereo24.wav" synth 0.03 sine 440
sox -n -r 8000 -c 1 -e floating-point -b 32 "$work/float.wav" synth 0.03 sine 440
sox -n -r 8000 -c 1 -e ima-adpcm "$work/ima.wav" synth 0.1 sine 440
sox -n -r 8000 -c 2 -e ms-adpcm "$work/msadpcm.wav" synth 0.08 sine 440
sox -n -r 8000 -c 1 -b 16 "$work/long.wav" synth 0.3 sine 440
sox -n -r 44100 -c 2 -b 16 "$work/cd.wav" synth 0.1 sine 440 sine 660
lame --quiet -b 8 "$work/long.wav" "$work/mpeg25.mp3"
lame --quiet -b 32 --resample 22.05 "$work/cd.wav" "$work/mpeg2.mp3"
lame --quiet -b 32 -m m --tt seed "$work/cd.wav" "$work/mpeg1-id3.mp3"
lame --quiet -b 64 "$work/cd.wav" "$work/mpeg1-stereo.mp3"
twolame --quiet -b 64 "$work/cd.wav" "$work/layer2.mp2"
ffmpeg "${quiet[@]}" -i "$work/long.wav" -c:a libmp3lame -b:a 8k "$work/mpeg-in-wave.wav"
ffmpeg "${quiet[@]}" -i "$work/long.wav" -c:a libvorbis -q:a 0 "$work/vorbis.ogg"
sox "$work/long.wav" "$work/flac.flac"  # ffmpeg pads its FLAC headers to 8 KB
ffmpeg "${quiet[@]}" -i "$work/long.wav" -c:a libopus -b:a 8k "$work/opus.opus"
python3 make_module.py "$work/tiny.mod"

for f in mono16.wav stereo8.wav stereo24.wav float.wav ima.wav msadpcm.wav mpeg25.mp3 mpeg1-id3.mp3 \
         layer2.mp2 mpeg-in-wave.wav vorbis.ogg flac.flac opus.opus tiny.mod; do
  seed sound_object 5 "$f" "$work/$f"
done
for f in mpeg25.mp3 mpeg2.mp3 mpeg1-id3.mp3 mpeg1-stereo.mp3 layer2.mp2; do
  seed mpeg_seek 12 "$f" "$work/$f"
done
python3 make_api_seeds.py >/dev/null
ls -l corpus/*/seed-*
