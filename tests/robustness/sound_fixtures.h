// One small file of every format the library loads, made once per test
// program with the command-line encoders (sox, lame, twolame, ffmpeg) in a
// temporary directory that goes when the program ends. Paths are absolute,
// so tests that change directory still reach them.
#pragma once

#include <string>
#include <vector>

namespace tavrik::test {

struct SoundFixture {
  std::string label;  // how the allocation table names the format
  std::string path;
};

// Every format: WAVE PCM 8 and 16 bit, IMA and Microsoft ADPCM, MPEG Layers
// I, II and III, MPEG inside WAVE, Ogg Vorbis, a tracker module, and the
// media streams (WMA, FLAC, Opus). Fails the calling test when an encoder is
// missing.
const std::vector<SoundFixture>& AllFormatFixtures();

// Mono 16-bit WAVE files: a short one that fits a static buffer and a long
// one that streams, at 22050 Hz.
std::string ShortWave();
std::string LongWave();

}  // namespace tavrik::test
