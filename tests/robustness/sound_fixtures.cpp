#include "sound_fixtures.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>

namespace tavrik::test {
namespace {

// Success means the shell command exited with status 0; all of its output is discarded.
bool Run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// Removes the directory at exit.
struct FixtureDirectory {
  std::string path;
  FixtureDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tavrik-robustness-XXXXXX").string();
    // mkdtemp overwrites the XXXXXX in place; if it fails, path stays empty and the destructor
    // removes nothing.
    if (mkdtemp(pattern.data()) != nullptr) path = pattern;
  }
  ~FixtureDirectory() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
};

FixtureDirectory& Directory() {
  // A function-local static is created on first use and destroyed at program exit, which is when
  // the directory and everything in it are deleted.
  static FixtureDirectory directory;
  return directory;
}

std::string PathOf(const std::string& name) { return Directory().path + "/" + name; }

// A four-channel ProTracker module: one 64-byte looping sawtooth and one
// pattern of 64 rows with a note every 8 rows.
void WriteTinyModule(const std::string& path) {
  std::vector<uint8_t> bytes;
  auto text = [&](const std::string& s, size_t width) {
    for (size_t i = 0; i < width; ++i) bytes.push_back(i < s.size() ? static_cast<uint8_t>(s[i]) : 0);
  };
  auto be16 = [&](uint16_t v) {
    bytes.push_back(static_cast<uint8_t>(v >> 8));
    bytes.push_back(static_cast<uint8_t>(v));
  };
  constexpr uint16_t kSampleWords = 32;
  text("robustness", 20);
  text("saw", 22);
  be16(kSampleWords);
  bytes.push_back(0);   // finetune
  bytes.push_back(64);  // volume
  be16(0);              // loop start in words
  be16(kSampleWords);   // loop length in words
  // The other 30 sample headers are empty, each with a loop length of 1 word.
  for (int i = 0; i < 30; ++i) {
    text("", 22);
    be16(0);
    bytes.push_back(0);
    bytes.push_back(0);
    be16(0);
    be16(1);
  }
  bytes.push_back(1);    // song length in orders
  bytes.push_back(127);  // restart byte
  text("", 128);         // order list: pattern 0
  text("M.K.", 4);
  // Each row holds 4 channels of 4 bytes, so row r starts at byte r * 16, and only the first
  // channel of each selected row gets a note.
  std::vector<uint8_t> pattern(64 * 4 * 4, 0);
  for (int row = 0; row < 64; row += 8) {
    const uint16_t period = row % 16 == 0 ? 428 : 320;
    uint8_t* cell = &pattern[static_cast<size_t>(row) * 16];
    // The period is split: its top 4 bits go in the low nibble of the first byte, and its low 8
    // bits fill the second.
    cell[0] = static_cast<uint8_t>((period >> 8) & 0x0F);
    cell[1] = static_cast<uint8_t>(period);
    cell[2] = 0x10;  // sample 1
  }
  bytes.insert(bytes.end(), pattern.begin(), pattern.end());
  // Fills the 32-word sample with 64 bytes rising by 4 each: 0, 4, 8, up to 252.
  for (int i = 0; i < 2 * kSampleWords; ++i) bytes.push_back(static_cast<uint8_t>(i * 4));
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

// The first byteCount bytes of a file.
bool CopyPrefix(const std::string& from, const std::string& to, size_t byteCount) {
  std::ifstream in(from, std::ios::binary);
  if (!in) return false;
  std::vector<char> bytes(byteCount);
  in.read(bytes.data(), static_cast<std::streamsize>(byteCount));
  // Writes only the bytes actually read, so a source shorter than byteCount gives a shorter copy.
  std::ofstream(to, std::ios::binary).write(bytes.data(), in.gcount());
  // Returns false when the source cannot be opened, and in that case no destination file is
  // created.
  return in.gcount() > 0;
}

std::vector<SoundFixture> MakeFixtures() {
  const std::string ffmpeg = "ffmpeg -nostdin -hide_banner -loglevel error -y ";
  const std::string mono = PathOf("mono.wav");
  const std::string cd = PathOf("cd.wav");
  struct Step {
    std::string label, name, command;
  };
  // Steps run in this order, so mono.wav and cd.wav exist before the encoders that read them.
  // Entries with an empty label only provide that input and are not returned.
  const std::vector<Step> steps = {
      {"", "mono.wav", "sox -n -r 8000 -c 1 -b 16 " + mono + " synth 0.2 sine 440"},
      {"", "cd.wav", "sox -n -r 44100 -c 2 -b 16 " + cd + " synth 0.1 sine 440 sine 660"},
      {"WAVE PCM 16-bit", "pcm16.wav", "sox -n -r 8000 -c 1 -b 16 " + PathOf("pcm16.wav") + " synth 0.05 sine 440"},
      {"WAVE PCM 8-bit", "pcm8.wav",
       "sox -n -r 11025 -c 2 -b 8 " + PathOf("pcm8.wav") + " synth 0.04 sine 300 sine 500"},
      {"WAVE IMA ADPCM", "ima.wav", "sox -n -r 8000 -c 1 -e ima-adpcm " + PathOf("ima.wav") + " synth 0.1 sine 440"},
      {"WAVE MS ADPCM", "msadpcm.wav",
       "sox -n -r 8000 -c 2 -e ms-adpcm " + PathOf("msadpcm.wav") + " synth 0.08 sine 440"},
      {"MPEG Layer II", "layer2.mp2", "twolame --quiet -b 64 " + cd + " " + PathOf("layer2.mp2")},
      {"MPEG Layer III", "layer3.mp3", "lame --quiet -b 32 --tt robust " + cd + " " + PathOf("layer3.mp3")},
      {"MPEG in WAVE", "mpeg-in-wave.wav",
       ffmpeg + "-i " + mono + " -c:a libmp3lame -b:a 8k " + PathOf("mpeg-in-wave.wav")},
      {"Ogg Vorbis", "vorbis.ogg", ffmpeg + "-i " + mono + " -c:a libvorbis -q:a 0 " + PathOf("vorbis.ogg")},
      {"WMA (media)", "sound.wma", ffmpeg + "-i " + cd + " -c:a wmav2 -b:a 32k " + PathOf("sound.wma")},
      {"FLAC (media)", "flac.flac", "sox " + mono + " " + PathOf("flac.flac")},
      {"Opus (media)", "opus.opus", ffmpeg + "-i " + mono + " -c:a libopus -b:a 8k " + PathOf("opus.opus")},
  };
  std::vector<SoundFixture> fixtures;
  for (const Step& step : steps) {
    // A failed command is reported but its entry is still added, so the load test then fails on
    // that file.
    EXPECT_TRUE(Run(step.command)) << step.command;
    if (!step.label.empty()) fixtures.push_back({step.label, PathOf(step.name)});
  }
  // Layer I: the head of a conformance stream (no encoder writes Layer I),
  // from the public MPEG streams beside the checkout. Without them (a clone on
  // its own) the format is left out, saying where they go; not under CI.
  const std::string layer1Source = std::string(TAVRIK_MPEG_VECTORS) + "/conformance/l1-fl8.bit";
  const char* ci = std::getenv("CI");
  // Under CI the copy is attempted even when the source is absent, so a missing stream shows up as
  // a failed check instead of a silent omission.
  if (std::filesystem::exists(layer1Source) || (ci != nullptr && std::string(ci) == "true")) {
    const std::string layer1 = PathOf("layer1.mp1");
    EXPECT_TRUE(CopyPrefix(layer1Source, layer1, 3000)) << layer1Source;
    fixtures.insert(fixtures.begin() + 6, {"MPEG Layer I", layer1});
  } else {
    std::printf("MPEG Layer I left out: no %s; put the public mpeg-vectors folder there or configure with "
                "-DTAVRIK_MPEG_VECTORS=/path/to/mpeg-vectors\n",
                layer1Source.c_str());
  }
  const std::string module = PathOf("tiny.mod");
  WriteTinyModule(module);
  fixtures.push_back({"Tracker module", module});
  return fixtures;
}

}  // namespace

const std::vector<SoundFixture>& AllFormatFixtures() {
  // The static is built on the first call only, and every later call returns the same vector.
  static const std::vector<SoundFixture> fixtures = MakeFixtures();
  return fixtures;
}

std::string ShortWave() {
  static std::once_flag once;
  // call_once generates the file once per process; later calls only rebuild the path string.
  std::call_once(once, [] { EXPECT_TRUE(Run("sox -n -r 22050 -c 1 -b 16 " + PathOf("short.wav") + " synth 0.1 sine 440")); });
  return PathOf("short.wav");
}

std::string LongWave() {
  static std::once_flag once;
  std::call_once(once, [] { EXPECT_TRUE(Run("sox -n -r 22050 -c 1 -b 16 " + PathOf("long.wav") + " synth 3 sine 440")); });
  return PathOf("long.wav");
}

}  // namespace tavrik::test
