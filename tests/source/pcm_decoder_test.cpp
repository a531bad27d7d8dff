// The 8-bit and 16-bit PCM decoders, reached as the library reaches them:
// through format detection and the SoundObject, in file and memory mode.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "detection/format_detection.h"
#include "source/sound_object.h"
#include "source/source_reader.h"
#include "test_files.h"
#include "wave_bytes.h"

namespace tavrik::source {
namespace {

using namespace tavrik::test;

// Selects which of the two SoundObject read calls ReadFrames makes.
enum class Layout { Mono, Stereo };

// One row of the read table: a wave file as bytes, the output layout, the frame range asked for
// and the exact bytes expected. The size of expected doubles as the count the read must return.
struct ReadCase {
  const char* what;
  Bytes file;
  Layout layout;
  uint32_t firstFrame;
  uint32_t frameCount;
  Bytes expected;  // the output bytes; the result is their count
};

// Fixtures shared by the read and length tests. kMono8 holds 4 frames, kStereo8 holds 3 frames of
// two unsigned bytes, and kMono16 and kStereo16 each hold 3 frames of signed 16-bit samples built
// with Samples16.
const Bytes kMono8 = PcmWave(1, 8000, 8, {10, 20, 30, 40});
const Bytes kStereo8 = PcmWave(2, 8000, 8, {255, 0, 10, 20, 1, 2});
const Bytes kMono16 = PcmWave(1, 22050, 16, Samples16({1000, -2000, 3}));
const Bytes kStereo16 = PcmWave(2, 44100, 16, Samples16({-32768, -1, 32767, 32767, 5, -6}));

// Mono output from stereo input is the pair's sum halved. At 8 bits, (255+0)/2 = 127, (10+20)/2 =
// 15 and (1+2)/2 = 1. At 16 bits the sums -32769, 65534 and -1, shifted right once, give -16385,
// 32767 and -1, rounding down. In the first past-the-end row, kMono16 has frames 0 to 2. Frames 2,
// 3 and 4 as stereo therefore give sample 3 twice, then two silent frames, 12 bytes in all.
const ReadCase kReadCases[] = {
    {"8-bit mono as mono", kMono8, Layout::Mono, 1, 2, {20, 30}},
    {"8-bit mono as stereo", kMono8, Layout::Stereo, 2, 2, {30, 30, 40, 40}},
    {"8-bit stereo as mono averages unsigned", kStereo8, Layout::Mono, 0, 3, {127, 15, 1}},
    {"8-bit stereo as stereo", kStereo8, Layout::Stereo, 1, 2, {10, 20, 1, 2}},
    {"16-bit mono as mono", kMono16, Layout::Mono, 1, 2, Samples16({-2000, 3})},
    {"16-bit mono as stereo", kMono16, Layout::Stereo, 0, 2, Samples16({1000, 1000, -2000, -2000})},
    {"16-bit stereo as mono shifts the signed sum", kStereo16, Layout::Mono, 0, 3, Samples16({-16385, 32767, -1})},
    {"16-bit stereo as stereo", kStereo16, Layout::Stereo, 2, 1, Samples16({5, -6})},
    // Beyond the data the decoders write silence and still report the frames.
    {"16-bit past the end", kMono16, Layout::Stereo, 2, 3, Samples16({3, 3, 0, 0, 0, 0})},
    {"8-bit past the end", kStereo8, Layout::Mono, 2, 2, {1, 0x80}},
    {"8-bit straight read past the end", kMono8, Layout::Mono, 3, 2, {40, 0x80}},
    {"first frame far beyond the end", kStereo16, Layout::Stereo, 0xFFFFFFF0u, 1, Samples16({0, 0})},
    {"no frames", kStereo16, Layout::Mono, 0, 0, {}},
};

// Dispatches on layout so each table row drives either read with the same arguments. It returns
// the byte count that read reports.
uint32_t ReadFrames(SoundObject& sound, Layout layout, uint8_t* out, uint32_t first, uint32_t count) {
  return layout == Layout::Mono ? sound.ReadMono(out, first, count) : sound.ReadStereo(out, first, count);
}

// Every case is written under the same file name, replacing the previous case, and is then opened
// once per mode.
TEST(PcmDecoderTest, ReadsAnyFirstFrameAsMonoOrStereo) {
  TempDir dir;
  for (const ReadCase& c : kReadCases) {
    const std::string path = dir.Write("read.wav", c.file);
    // 0 opens in file mode and 1 in memory mode, and both must give identical bytes.
    for (int32_t memoryFlag : {0, 1}) {
      SCOPED_TRACE(std::string(c.what) + (memoryFlag ? ", memory mode" : ", file mode"));
      SoundObject sound;
      ASSERT_TRUE(OpenSound(sound, path.c_str(), memoryFlag, DefaultCallbacks()));
      // Exactly sized on the heap, so a write past the frames asked for is an
      // AddressSanitizer error.
      std::vector<uint8_t> out(c.expected.size());
      // The returned count is in bytes, not frames, so 3 stereo 16-bit frames must report 12.
      EXPECT_EQ(ReadFrames(sound, c.layout, out.data(), c.firstFrame, c.frameCount), c.expected.size());
      EXPECT_EQ(out, c.expected);
    }
  }
}

TEST(PcmDecoderTest, LengthIsWholeBlocksOfTheFormatsBlockAlign) {
  TempDir dir;
  // In the partial-frame row, 1002 data bytes over a 4-byte block give 250 frames with 2 bytes
  // over, so 500 mono bytes and 1000 stereo bytes. A file with no data chunk still opens, with
  // length 0. GetMonoBytes and GetStereoBytes are the length times 1 or 2 bytes a frame at 8 bits,
  // and 2 or 4 bytes at 16 bits.
  struct Case {
    const char* what;
    Bytes file;
    uint32_t frames;
    uint32_t monoBytes;
    uint32_t stereoBytes;
    uint16_t bitsPerSample;
  } cases[] = {
      {"8-bit mono", kMono8, 4, 4, 8, 8},
      {"8-bit stereo", kStereo8, 3, 3, 6, 8},
      {"16-bit stereo, 2 bytes of a partial frame dropped", PcmWave(2, 44100, 16, Bytes(1002)), 250, 500, 1000, 16},
      {"no data chunk", Riff({Chunk("fmt ", FmtBody(1, 1, 44100, 16))}), 0, 0, 0, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SoundObject sound;
    // Opened in memory mode only; the read table already covers both modes.
    ASSERT_TRUE(OpenSound(sound, dir.Write("len.wav", c.file).c_str(), 1, DefaultCallbacks()));
    EXPECT_EQ(sound.GetLength(), c.frames);
    EXPECT_EQ(sound.GetMonoBytes(), c.monoBytes);
    EXPECT_EQ(sound.GetStereoBytes(), c.stereoBytes);
    EXPECT_EQ(sound.GetFormat()->wBitsPerSample, c.bitsPerSample);
  }
}

TEST(PcmDecoderTest, SilenceIsMidScaleAt8BitsAndZeroAt16) {
  TempDir dir;
  SoundObject sound8, sound16;
  ASSERT_TRUE(OpenSound(sound8, dir.Write("s8.wav", kMono8).c_str(), 1, DefaultCallbacks()));
  ASSERT_TRUE(OpenSound(sound16, dir.Write("s16.wav", kMono16).c_str(), 1, DefaultCallbacks()));
  // out starts as twelve 0x55 bytes, so any byte the silence calls leave unwritten stays visible.
  std::vector<uint8_t> out(12, 0x55);
  // Each Silence call returns the bytes it wrote. 3 mono 8-bit frames are 3 bytes and 3 stereo
  // frames are 6, filling out[0..8] with 0x80 and leaving out[9..11].
  EXPECT_EQ(sound8.SilenceMono(out.data(), 3), 3u);
  EXPECT_EQ(sound8.SilenceStereo(out.data() + 3, 3), 6u);
  EXPECT_EQ(out, Join({Bytes(9, 0x80), Bytes(3, 0x55)}));
  // The 16-bit calls then write 2 + 8 = 10 zero bytes over the front, so only the last two bytes
  // of the first fill survive.
  EXPECT_EQ(sound16.SilenceMono(out.data(), 1), 2u);
  EXPECT_EQ(sound16.SilenceStereo(out.data() + 2, 2), 8u);
  EXPECT_EQ(out, Join({Bytes(10, 0), Bytes(2, 0x55)}));
}

// Reading in pieces from any first frame gives the bytes of one whole read.
TEST(PcmDecoderTest, PiecewiseAndRandomReadsMatchOneWholeRead) {
  // 4000 random bytes make 4000, 2000, 2000 or 1000 frames, as the format has 1 or 2 channels of 8
  // or 16 bits. The fixed seed makes the data and the random reads below reproducible.
  TempDir dir;
  std::mt19937 random(1234);
  Bytes data(4000);
  for (uint8_t& byte : data) byte = uint8_t(random());
  struct Case {
    uint16_t channels;
    uint16_t bits;
  } formats[] = {{1, 8}, {2, 8}, {1, 16}, {2, 16}};
  for (const Case& f : formats) {
    const std::string path = dir.Write("whole.wav", PcmWave(f.channels, 44100, f.bits, data));
    for (int32_t memoryFlag : {0, 1}) {
      SCOPED_TRACE(::testing::Message() << f.channels << " channels, " << f.bits << " bits, memory " << memoryFlag);
      SoundObject sound;
      ASSERT_TRUE(OpenSound(sound, path.c_str(), memoryFlag, DefaultCallbacks()));
      const uint32_t frames = sound.GetLength();
      for (Layout layout : {Layout::Mono, Layout::Stereo}) {
        // Output bytes per frame are the total divided by the length, for example 2 for 8-bit
        // stereo output or for 16-bit mono output.
        const uint32_t bytesPerFrame =
            (layout == Layout::Mono ? sound.GetMonoBytes() : sound.GetStereoBytes()) / frames;
        std::vector<uint8_t> whole(size_t{frames} * bytesPerFrame);
        ASSERT_EQ(ReadFrames(sound, layout, whole.data(), 0, frames), whole.size());
        // Chunks of 1, 7 and 441 frames read frame by frame, in sizes that leave a short last
        // chunk, and in large blocks. The last chunk is cut to the frames left.
        for (uint32_t chunkFrames : {1u, 7u, 441u}) {
          std::vector<uint8_t> pieces(whole.size());
          for (uint32_t first = 0; first < frames; first += chunkFrames) {
            const uint32_t count = std::min(chunkFrames, frames - first);
            ReadFrames(sound, layout, pieces.data() + size_t{first} * bytesPerFrame, first, count);
          }
          EXPECT_EQ(pieces, whole) << "chunks of " << chunkFrames;
        }
        for (int seek = 0; seek < 50; ++seek) {
          // first lies in [0, frames) and count in [1, min(300, frames - first)], so every random
          // read stays inside the data. frames - first is at least 1, so the modulus is never
          // zero.
          const uint32_t first = random() % frames;
          const uint32_t count = 1 + random() % std::min<uint32_t>(300, frames - first);
          std::vector<uint8_t> piece(size_t{count} * bytesPerFrame);
          ReadFrames(sound, layout, piece.data(), first, count);
          // The piece must equal the matching slice of the whole read, so a read starting anywhere
          // gives the same bytes.
          ASSERT_TRUE(std::equal(piece.begin(), piece.end(), whole.begin() + size_t{first} * bytesPerFrame))
              << "first " << first << " count " << count;
        }
      }
    }
  }
}

TEST(PcmDecoderTest, AShortFileReadWhileStreamingGivesSilenceNotACrash) {
  TempDir dir;
  // ResetRecord zeroes the tallies CountingCallbacks keeps, so Reads below counts only this test's
  // FileReads.
  ResetRecord();
  SoundObject sound;
  // Longer than the reader's read-ahead, so the frames at the end need a
  // FileRead of their own after the open.
  Bytes data(SourceReader::kReadAheadBytes + 4000);
  // A varying pattern, so the final comparison can tell real data from the silence written before.
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 13 + 1);
  // Mode 0 is file mode, so frames near the end go through FileRead.
  ASSERT_TRUE(OpenSound(sound, dir.Write("stream.wav", PcmWave(2, 44100, 16, data)).c_str(), 0, CountingCallbacks()));
  // 16-bit stereo takes 4 bytes a frame, so the last frame index is size/4 - 1.
  const uint32_t lastFrame = static_cast<uint32_t>(data.size() / 4) - 1;
  // Makes the next FileRead come up short. The read of the last three frames then still reports 12
  // bytes, filled with zeros, the 16-bit silence, in place of the 0x55 fill.
  Record().ShortReadNumber = Record().Reads + 1;
  std::vector<uint8_t> out(12, 0x55);
  EXPECT_EQ(sound.ReadStereo(out.data(), lastFrame - 2, 3), 12u);
  EXPECT_EQ(out, Bytes(12, 0));
  // The next read positions afresh and gets the data.
  EXPECT_EQ(sound.ReadStereo(out.data(), lastFrame, 1), 4u);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 4), Bytes(data.end() - 4, data.end()));
}

}  // namespace
}  // namespace tavrik::source
