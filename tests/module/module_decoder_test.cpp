#include <gtest/gtest.h>
#include <libmodplug/stdafx.h>
#include <libmodplug/sndfile.h>

#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "detection/format_detection.h"
#include "source/sound_object.h"
#include "test_files.h"

namespace tavrik::source {
namespace {

using namespace tavrik::test;

Bytes Be16(uint32_t value) { return {uint8_t(value >> 8), uint8_t(value)}; }

// One 4-byte ProTracker cell: sample, period, effect, parameter.
Bytes Cell(uint32_t sample, uint32_t period, uint32_t effect, uint32_t parameter) {
  return {uint8_t((sample & 0xF0) | (period >> 8)), uint8_t(period), uint8_t(((sample & 0x0F) << 4) | effect),
          uint8_t(parameter)};
}

struct Row {
  uint32_t index;
  uint32_t channel;
  Bytes cell;
};

Bytes Pattern(std::initializer_list<Row> rows) {
  Bytes pattern(64 * 4 * 4, 0);
  for (const Row& row : rows) std::copy(row.cell.begin(), row.cell.end(), pattern.begin() + (row.index * 4 + row.channel) * 4);
  return pattern;
}

// A 4-channel "M.K." module: one looping square-wave sample and two patterns.
// Pattern 0 sets speed 3 and breaks after row 16; pattern 1 drops the tempo
// to 64 at row 8 and breaks after row 31, the end of the song (2 orders).
// Length: 17 x 3 x 882 + 8 x 3 x 882 + 24 x 3 x 1722 frames at 44100 Hz.
constexpr uint32_t kSongFrames = 17 * 3 * 882 + 8 * 3 * 882 + 24 * 3 * 1722;

Bytes SmallModule() {
  Bytes module(20, 0);  // title
  for (int s = 0; s < 31; ++s) {
    Bytes header(22, 0);
    const bool used = s == 0;
    const Bytes fields = Join({Be16(used ? 32 : 0), Bytes{0, uint8_t(used ? 64 : 0)}, Be16(0), Be16(used ? 32 : 1)});
    module = Join({module, header, fields});
  }
  Bytes orders(128, 0);
  orders[1] = 1;
  module = Join({module, Bytes{2, 127}, orders, Text("M.K.")});
  module = Join({module, Pattern({{0, 0, Cell(1, 214, 0, 0)}, {0, 3, Cell(0, 0, 0xF, 3)},
                                  {4, 1, Cell(1, 320, 0, 0)}, {16, 2, Cell(0, 0, 0xD, 0)}})});
  module = Join({module, Pattern({{0, 0, Cell(1, 170, 0, 0)}, {8, 3, Cell(0, 0, 0xF, 0x40)},
                                  {20, 1, Cell(1, 254, 0, 0)}, {31, 2, Cell(0, 0, 0xD, 0)}})});
  Bytes sample(64);
  for (size_t i = 0; i < sample.size(); ++i) sample[i] = i < 32 ? 0x50 : 0xB0;
  return Join({module, sample});
}

// libmodplug's own render of the song's length, straight from the start.
// The player itself would play on: after the last order it goes back to the
// first pattern, a row already played, where the song's length ends.
std::vector<int16_t> ReferenceRender(const Bytes& file) {
  CSoundFile::SetWaveConfig(44100, 16, 2);
  auto song = std::make_unique<CSoundFile>();
  EXPECT_TRUE(song->Create(file.data(), static_cast<DWORD>(file.size())));
  song->SetRepeatCount(0);
  std::vector<int16_t> all(size_t{kSongFrames} * 2);
  const UINT frames = song->Read(all.data(), static_cast<UINT>(all.size() * 2));
  all.resize(size_t{frames} * 2);
  song->Destroy();
  return all;
}

class ModuleDecoderTest : public ::testing::Test {
 protected:
  void SetUp() override { path_ = dir_.Write("small.mod", SmallModule()); }
  TempDir dir_;
  std::string path_;
};

std::vector<int16_t> Read(SoundObject& sound, uint32_t first, uint32_t count, uint32_t channels, uint32_t& bytes) {
  std::vector<int16_t> out(size_t{count} * channels, 0x5555);
  bytes = channels == 1 ? sound.ReadMono(out.data(), first, count) : sound.ReadStereo(out.data(), first, count);
  return out;
}

TEST_F(ModuleDecoderTest, TheSongPlaysOnceFromItsStartForItsWholeLength) {
  const std::vector<int16_t> reference = ReferenceRender(SmallModule());
  // The song does not end before its length.
  ASSERT_EQ(reference.size(), size_t{kSongFrames} * 2);

  SoundObject sound;
  ASSERT_TRUE(OpenSound(sound, path_.c_str(), 0, DefaultCallbacks()));
  EXPECT_STREQ(sound.GetFormatName(), "Tracker module");
  const PcmFormat& format = *sound.GetFormat();
  EXPECT_EQ(format.nChannels, 2);
  EXPECT_EQ(format.nSamplesPerSec, 44100u);
  EXPECT_EQ(format.nAvgBytesPerSec, 176400u);
  EXPECT_EQ(sound.GetLength(), kSongFrames);
  EXPECT_EQ(sound.GetStereoBytes(), kSongFrames * 4);

  // Reads in 200 ms pieces, whatever first frame they name, render the song
  // in sequence from its very first frame; the last one runs over the end.
  std::vector<int16_t> played;
  uint32_t bytes = 0;
  for (uint32_t piece = 0; piece * 8820 < kSongFrames; ++piece) {
    const auto got = Read(sound, 12345, 8820, 2, bytes);
    const uint32_t expectedFrames = std::min(8820u, kSongFrames - piece * 8820);
    ASSERT_EQ(bytes, expectedFrames * 4);
    played.insert(played.end(), got.begin(), got.begin() + expectedFrames * 2);
    // Past the end of the song: zeros.
    EXPECT_TRUE(std::all_of(got.begin() + expectedFrames * 2, got.end(), [](int16_t s) { return s == 0; }));
  }
  EXPECT_EQ(played, reference);
  // After the end: silence and a result of 0, for stereo and mono.
  auto after = Read(sound, 0, 500, 2, bytes);
  EXPECT_EQ(bytes, 0u);
  EXPECT_TRUE(std::all_of(after.begin(), after.end(), [](int16_t s) { return s == 0; }));
  after = Read(sound, 0, 500, 1, bytes);
  EXPECT_EQ(bytes, 0u);
  EXPECT_TRUE(std::all_of(after.begin(), after.end(), [](int16_t s) { return s == 0; }));
}

// libmodplug, as the plug-in sets it up, takes a speed of 30 or more with no
// note after it for the end of the song and fades out there for a second: the
// length ends with the fade, and whatever of it libmodplug does not render
// plays as silence. Without the mark, the same rows count in full.
TEST_F(ModuleDecoderTest, ASongEndsASecondAfterLibmodplugsEndMark) {
  Bytes module = SmallModule();
  // Pattern 1, row 31: speed 31 where the break was, so that the pattern
  // runs on to row 63 with nothing after it.
  const Bytes speed31 = Cell(0, 0, 0xF, 0x1F);
  std::copy(speed31.begin(), speed31.end(), module.begin() + 1084 + 1024 + (31 * 4 + 2) * 4);
  constexpr uint32_t kEndMarkFrame = 17 * 3 * 882 + 8 * 3 * 882 + 23 * 3 * 1722;
  constexpr uint32_t kLength = kEndMarkFrame + 44100;

  SoundObject sound;
  ASSERT_TRUE(OpenSound(sound, dir_.Write("ends-early.mod", module).c_str(), 0, DefaultCallbacks()));
  EXPECT_EQ(sound.GetLength(), kLength);
  std::vector<int16_t> played;
  uint32_t bytes = 0;
  for (uint32_t first = 0; first < kLength; first += 8820) {
    const uint32_t count = std::min(8820u, kLength - first);
    const auto got = Read(sound, first, count, 2, bytes);
    ASSERT_EQ(bytes, count * 4) << "frame " << first;
    played.insert(played.end(), got.begin(), got.end());
  }
  const auto silentFrom = [&](uint32_t frame) {
    return std::all_of(played.begin() + size_t{frame} * 2, played.end(), [](int16_t s) { return s == 0; });
  };
  EXPECT_FALSE(silentFrom(kEndMarkFrame));
  Read(sound, kLength, 100, 1, bytes);
  EXPECT_EQ(bytes, 0u);

  // A note after the mark: the song plays on to its last row.
  const Bytes note = Cell(1, 170, 0, 0);
  std::copy(note.begin(), note.end(), module.begin() + 1084 + 1024 + (40 * 4 + 0) * 4);
  SoundObject playsOn;
  ASSERT_TRUE(OpenSound(playsOn, dir_.Write("plays-on.mod", module).c_str(), 0, DefaultCallbacks()));
  EXPECT_EQ(playsOn.GetLength(), kEndMarkFrame + 33 * 31 * 1722);
}

// Modules whose data happens to hold MPEG frame headers (samples, patterns)
// are known by their signatures and never played as MPEG audio.
TEST_F(ModuleDecoderTest, ModulesHoldingFrameHeadersAreNotTakenForMpeg) {
  Bytes frames;
  for (int i = 0; i < 4; ++i) {
    Bytes frame(417, 0);  // MPEG-1 Layer III, 128 kbit/s, 44.1 kHz, empty granules
    frame[0] = 0xFF, frame[1] = 0xFB, frame[2] = 0x90, frame[3] = 0x40;
    frames = Join({frames, frame});
  }
  SoundObject sound;
  ASSERT_TRUE(OpenSound(sound, dir_.Write("framed.mod", Join({SmallModule(), frames})).c_str(), 0, DefaultCallbacks()));
  EXPECT_STREQ(sound.GetFormatName(), "Tracker module");
  EXPECT_EQ(sound.GetLength(), kSongFrames);

  // Signatures of other formats: whatever else becomes of the file, it is not MPEG audio.
  struct Case {
    const char* name;
    size_t offset;
    const char* signature;
  };
  for (const Case& c : {Case{"song.xm", 0, "Extended Module: "}, Case{"song.s3m", 44, "SCRM"},
                        Case{"song.it", 0, "IMPM"}, Case{"song.mod", 1080, "8CHN"}}) {
    Bytes file(1200, 0);
    std::copy(c.signature, c.signature + std::strlen(c.signature), file.begin() + c.offset);
    SoundObject other;
    if (OpenSound(other, dir_.Write(c.name, Join({file, frames})).c_str(), 1, DefaultCallbacks())) {
      EXPECT_STRNE(other.GetFormatName(), "MPEG audio") << c.name;
    }
  }
}

TEST_F(ModuleDecoderTest, MonoFoldsTheMixAndASecondReaderContinuesWhereTheFirstLeft) {
  const std::vector<int16_t> reference = ReferenceRender(SmallModule());
  SoundObject sound;
  ASSERT_TRUE(OpenSound(sound, path_.c_str(), 1, DefaultCallbacks()));
  uint32_t bytes = 0;
  // One voice reads 3000 stereo frames, another then asks for frame 0 in
  // mono and gets the 1000 frames that follow, folded.
  const auto first = Read(sound, 0, 3000, 2, bytes);
  ASSERT_EQ(bytes, 12000u);
  EXPECT_EQ(first, std::vector<int16_t>(reference.begin(), reference.begin() + 6000));
  const auto mono = Read(sound, 0, 1000, 1, bytes);
  ASSERT_EQ(bytes, 2000u);
  int folded = 0;
  for (uint32_t i = 0; i < 1000; ++i) {
    const int32_t left = reference[2 * (3000 + i)], right = reference[2 * (3000 + i) + 1];
    ASSERT_EQ(mono[i], (left + right) >> 1) << "frame " << 3000 + i;
    folded += left != right;
  }
  EXPECT_GT(folded, 0);  // the two sides differ, so the fold shows
}

TEST_F(ModuleDecoderTest, SoundsOnSeveralThreadsRenderAsIfAlone) {
  const std::vector<int16_t> reference = ReferenceRender(SmallModule());
  std::vector<std::vector<int16_t>> results(4);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < results.size(); ++t) {
    threads.emplace_back([&, t] {
      SoundObject sound;
      if (!OpenSound(sound, path_.c_str(), 1, DefaultCallbacks())) return;
      std::vector<int16_t> piece(441 * 2);
      for (uint32_t done = 0; done < kSongFrames; done += 441) {
        const uint32_t bytes = sound.ReadStereo(piece.data(), done, 441);
        results[t].insert(results[t].end(), piece.begin(), piece.begin() + bytes / 2);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const auto& result : results) EXPECT_EQ(result, reference);
}

TEST_F(ModuleDecoderTest, DamagedModulesFailTheLoadOrRenderCleanly) {
  const Bytes good = SmallModule();
  std::vector<Bytes> damaged;
  for (size_t length : {1, 20, 600, 1080, 1084, 1500, 2200}) damaged.push_back(Prefix(good, length));
  std::mt19937 random(3);
  for (int i = 0; i < 40; ++i) {
    Bytes file = good;
    for (int j = 0; j < 8; ++j) file[random() % file.size()] = static_cast<uint8_t>(random());
    damaged.push_back(file);
  }
  damaged.push_back(Text("Extended Module: garbage follows"));
  damaged.push_back(Join({Bytes(44, 0), Text("SCRM"), Bytes(100, 0xFF)}));
  for (size_t i = 0; i < damaged.size(); ++i) {
    SCOPED_TRACE("damaged module " + std::to_string(i));
    const std::string path = dir_.Write("damaged.mod", damaged[i]);
    SoundObject sound;
    if (!OpenSound(sound, path.c_str(), 1, DefaultCallbacks())) continue;
    const uint32_t frames = sound.GetLength();
    std::vector<int16_t> piece(8820 * 2);
    uint32_t rendered = 0;
    for (int reads = 0; reads < 2000; ++reads) {
      const uint32_t bytes = sound.ReadStereo(piece.data(), 0, 8820);
      if (bytes == 0) break;
      rendered += bytes / 4;
    }
    EXPECT_LE(rendered, frames);
  }
}

}  // namespace
}  // namespace tavrik::source
