// The IMA and Microsoft ADPCM decoders, reached as the library reaches them:
// through format detection and the SoundObject. Files made by sox and ffmpeg
// decode sample for sample as both tools decode them, whole, in pieces and
// from random first frames; hand-built blocks pin the block rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "detection/format_detection.h"
#include "reference_tools.h"
#include "source/sound_object.h"
#include "test_files.h"
#include "wave_bytes.h"

namespace tavrik::source {
namespace {

using namespace tavrik::test;

// ---------------------------------------------------------------- helpers

Bytes ImaFmt(uint16_t channels, uint32_t rate, uint16_t samplesPerBlock) {
  const uint16_t blockAlign = uint16_t(channels * ((samplesPerBlock + 7) / 2));
  return Join({FmtBody(0x11, channels, rate, 4, blockAlign), Le16(2), Le16(samplesPerBlock)});
}

const int16_t kStandardPairs[7][2] = {{256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}};

Bytes MsFmt(uint16_t channels, uint32_t rate, uint16_t samplesPerBlock, uint16_t pairCount = 7) {
  Bytes pairs;
  for (uint16_t i = 0; i < pairCount; ++i) {
    pairs = Join({pairs, Samples16({kStandardPairs[i % 7][0], kStandardPairs[i % 7][1]})});
  }
  const uint16_t blockAlign = uint16_t(channels * ((samplesPerBlock - 2) / 2 + 7));
  return Join({FmtBody(2, channels, rate, 4, blockAlign), Le16(uint16_t(4 + pairs.size())), Le16(samplesPerBlock),
               Le16(pairCount), pairs});
}

Bytes Wave(const Bytes& fmt, const Bytes& data) { return Riff({Chunk("fmt ", fmt), Chunk("data", data)}); }

// An IMA mono block: header sample, step index, reserved byte, then codes.
Bytes ImaMonoBlock(int16_t first, uint8_t stepIndex, uint8_t reserved, size_t codeBytes, uint8_t code = 0) {
  return Join({Samples16({first}), Bytes{stepIndex, reserved}, Bytes(codeBytes, code)});
}

// A Microsoft ADPCM mono block: pair index, delta, sample1, sample2, codes.
Bytes MsMonoBlock(uint8_t pairIndex, int16_t delta, int16_t sample1, int16_t sample2, size_t codeBytes,
                  uint8_t code = 0) {
  return Join({Bytes{pairIndex}, Samples16({delta, sample1, sample2}), Bytes(codeBytes, code)});
}

std::vector<int16_t> ReadAll(SoundObject& sound, bool stereo, uint32_t first, uint32_t count) {
  std::vector<int16_t> out(size_t{count} * (stereo ? 2 : 1));
  const uint32_t bytes = stereo ? sound.ReadStereo(out.data(), first, count) : sound.ReadMono(out.data(), first, count);
  EXPECT_EQ(bytes, out.size() * 2);
  return out;
}

// ReadStereo of a mono source duplicates it; ReadMono of a stereo source is
// the arithmetic shift of the sum.
std::vector<int16_t> AsLayout(const std::vector<int16_t>& samples, uint32_t sourceChannels, bool stereo) {
  if ((sourceChannels == 2) == stereo) return samples;
  std::vector<int16_t> out;
  if (stereo) {
    for (int16_t s : samples) out.insert(out.end(), {s, s});
  } else {
    for (size_t i = 0; i + 1 < samples.size(); i += 2) out.push_back(int16_t((samples[i] + samples[i + 1]) >> 1));
  }
  return out;
}

// ---------------------------------------------------------------- against the tools

struct ToolFile {
  const char* what;
  const char* command;  // %s is the output file
  // FFmpeg 5.1 departs from the standard rules in two ways: its IMA nibble
  // is (2 x code + 1) x step / 8 rather than the sum of shifted steps, and
  // its Microsoft prediction divides toward zero rather than shifting. Its
  // own Microsoft encoder only uses the pair (256, 0), where the two agree.
  bool ffmpegExact;
};

// Several rates, block sizes and signals; sox picks its block size from the
// rate and channels, ffmpeg takes one.
const ToolFile kToolFiles[] = {
    {"sox IMA mono 8000 Hz", "sox -n -r 8000 -c 1 -e ima-adpcm %s synth 1.3 sine 100-3900 gain -2", false},
    {"sox IMA stereo 22050 Hz", "sox -n -r 22050 -c 2 -e ima-adpcm %s synth 1.1 sine 440 whitenoise gain -1", false},
    {"sox IMA mono 44100 Hz noise", "sox -n -r 44100 -c 1 -e ima-adpcm %s synth 0.7 whitenoise", false},
    {"sox MS mono 11025 Hz", "sox -n -r 11025 -c 1 -e ms-adpcm %s synth 1.2 sine 60-5000", false},
    {"sox MS stereo 44100 Hz", "sox -n -r 44100 -c 2 -e ms-adpcm %s synth 0.9 whitenoise sine 3000 gain -1", false},
    {"ffmpeg IMA mono block 256",
     "ffmpeg -v error -y -f lavfi -i 'aevalsrc=0.7*sin(2*PI*330*t)+0.2*random(0)-0.1:s=16000:d=1.4' "
     "-c:a adpcm_ima_wav -block_size 256 %s",
     false},
    {"ffmpeg IMA stereo block 1024",
     "ffmpeg -v error -y -f lavfi -i 'aevalsrc=0.9*sin(2*PI*200*t*t)|0.5*random(1)-0.25:s=32000:d=1.2' "
     "-c:a adpcm_ima_wav -block_size 1024 %s",
     false},
    {"ffmpeg MS mono block 512",
     "ffmpeg -v error -y -f lavfi -i 'aevalsrc=0.8*sin(2*PI*1000*t)*sin(2*PI*3*t):s=22050:d=1.3' "
     "-c:a adpcm_ms -block_size 512 %s",
     true},
    {"ffmpeg MS stereo block 2048",
     "ffmpeg -v error -y -f lavfi -i 'aevalsrc=random(2)-0.5|0.9*sin(2*PI*50*t):s=48000:d=1.1' "
     "-c:a adpcm_ms -block_size 2048 %s",
     true},
};

std::string Format(const char* command, const std::string& path) {
  std::string text = command;
  text.replace(text.find("%s"), 2, Quoted(path));
  return text;
}

// Signal to difference ratio in decibels.
double SignalToDifferenceDb(const std::vector<int16_t>& ours, const std::vector<int16_t>& theirs) {
  double signal = 0, difference = 0;
  for (size_t i = 0; i < ours.size(); ++i) {
    signal += double(theirs[i]) * theirs[i];
    difference += double(ours[i] - theirs[i]) * (ours[i] - theirs[i]);
  }
  return difference == 0 ? 1000 : 10 * std::log10(signal / difference);
}

TEST(AdpcmDecoderTest, DecodesFilesOfTheToolsAsTheToolsDo) {
  if (!HaveReferenceTools()) GTEST_SKIP() << "sox and ffmpeg are needed";
  TempDir dir;
  std::mt19937 random(20240611);
  for (const ToolFile& file : kToolFiles) {
    SCOPED_TRACE(file.what);
    const std::string path = dir.PathOf("tool.wav");
    ASSERT_TRUE(RunCommand(Format(file.command, path)));
    const Bytes header = Prefix(ReadWholeFile(path), 40);  // both tools write "fmt " first
    ASSERT_EQ(header.size(), 40u);
    const uint32_t channels = header[22];
    const uint32_t samplesPerBlock = header[38] | header[39] << 8;
    std::vector<int16_t> fromFfmpeg = DecodeWithFfmpeg(path, dir.PathOf("ffmpeg.raw"));
    std::vector<int16_t> fromSox = DecodeWithSox(path, dir.PathOf("sox.raw"));

    for (int32_t memoryFlag : {0, 1}) {
      SCOPED_TRACE(memoryFlag ? "memory mode" : "file mode");
      SoundObject sound;
      ASSERT_TRUE(OpenSound(sound, path.c_str(), memoryFlag, DefaultCallbacks()));
      EXPECT_EQ(sound.GetFormat()->nChannels, channels);
      EXPECT_EQ(sound.GetFormat()->wBitsPerSample, 16);
      const uint32_t frames = sound.GetLength();
      // A short last block plays as much of it as sox plays.
      ASSERT_EQ(fromSox.size(), size_t{frames} * channels);
      ASSERT_GE(fromFfmpeg.size(), size_t{frames} * channels);
      fromSox.resize(size_t{frames} * channels);
      fromFfmpeg.resize(size_t{frames} * channels);

      const std::vector<int16_t> whole = ReadAll(sound, channels == 2, 0, frames);
      EXPECT_EQ(whole, fromSox) << "against sox";
      if (file.ffmpegExact) {
        EXPECT_EQ(whole, fromFfmpeg) << "against ffmpeg";
      } else {
        // The header samples that open each block agree exactly; the rest
        // within the rounding of ffmpeg's own rule.
        for (uint32_t frame = 0; frame < frames; frame += samplesPerBlock) {
          for (uint32_t channel = 0; channel < channels; ++channel) {
            ASSERT_EQ(whole[frame * channels + channel], fromFfmpeg[frame * channels + channel]) << "frame " << frame;
          }
        }
        EXPECT_GT(SignalToDifferenceDb(whole, fromFfmpeg), 30.0) << "against ffmpeg";
      }

      for (bool stereo : {false, true}) {
        SCOPED_TRACE(stereo ? "read as stereo" : "read as mono");
        const uint32_t perFrame = stereo ? 2 : 1;
        const std::vector<int16_t> expected = AsLayout(whole, channels, stereo);
        // In pieces, as streaming reads them; frame by frame across the first
        // block boundaries.
        for (uint32_t piece : {1u, 441u, 4410u}) {
          std::vector<int16_t> pieces(expected.size());
          const uint32_t end = piece == 1 ? std::min(frames, 3 * samplesPerBlock) : frames;
          for (uint32_t first = 0; first < end; first += piece) {
            const uint32_t count = std::min(piece, end - first);
            const std::vector<int16_t> got = ReadAll(sound, stereo, first, count);
            std::copy(got.begin(), got.end(), pieces.begin() + size_t{first} * perFrame);
          }
          EXPECT_TRUE(std::equal(pieces.begin(), pieces.begin() + size_t{end} * perFrame, expected.begin()))
              << "pieces of " << piece;
        }
        for (int jump = 0; jump < 40; ++jump) {
          const uint32_t first = random() % frames;
          const uint32_t count = 1 + random() % std::min<uint32_t>(3000, frames - first);
          const std::vector<int16_t> got = ReadAll(sound, stereo, first, count);
          ASSERT_TRUE(std::equal(got.begin(), got.end(), expected.begin() + size_t{first} * perFrame))
              << "first " << first << " count " << count;
        }
      }
    }
  }
}

// Reading on from where the last read stopped decodes each block once and
// never moves the file; a jump moves it at most once.
TEST(AdpcmDecoderTest, SequentialReadsNeverSeek) {
  TempDir dir;
  struct Case {
    const char* what;
    Bytes file;
  } cases[] = {
      {"IMA stereo", Wave(ImaFmt(2, 22050, 17), Bytes(20 * 2 * 12, 0x31))},
      {"MS mono", Wave(MsFmt(1, 22050, 20), Bytes(20 * 16, 0x01))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetRecord();
    SoundObject sound;
    ASSERT_TRUE(OpenSound(sound, dir.Write("seq.wav", c.file).c_str(), 0, CountingCallbacks()));
    const uint32_t frames = sound.GetLength();
    ASSERT_GT(frames, 100u);
    const int seeksAtLoad = Record().Seeks;
    const int readsAtLoad = Record().Reads;
    for (uint32_t first = 0; first < frames; first += 7) ReadAll(sound, true, first, std::min(7u, frames - first));
    // The whole file fits the reader's read-ahead: no call at all.
    EXPECT_EQ(Record().Seeks, seeksAtLoad);
    EXPECT_EQ(Record().Reads, readsAtLoad);
    ReadAll(sound, false, 3, 5);
    EXPECT_LE(Record().Seeks, seeksAtLoad + 1);
    ReadAll(sound, false, 8, 5);  // still the first block: nothing read
    EXPECT_LE(Record().Seeks, seeksAtLoad + 1);
  }
}

// ---------------------------------------------------------------- block rules

TEST(AdpcmDecoderTest, ImaBlockRules) {
  TempDir dir;
  // spb 1017: 512-byte mono blocks, 508 bytes of codes.
  const Bytes fmt = ImaFmt(1, 22050, 1017);
  const Bytes first = ImaMonoBlock(500, 0, 0, 508);
  const Bytes second = ImaMonoBlock(-1234, 40, 0, 508, 0x77);
  struct Case {
    const char* what;
    Bytes data;
    uint32_t length;
    uint32_t firstFrame;
    std::vector<int16_t> expected;
    bool readFirstBlockBefore = false;
  } cases[] = {
      // Code 0 at step index 0 adds 7 >> 3 = 0: the predictor stays put.
      {"frame 1017 is the second block's header sample", Join({first, second}), 2034, 1016, {500, -1234}},
      {"header bytes 0x80 0x00 start at 128", ImaMonoBlock(128, 0, 0, 508), 1017, 0, {128, 128}},
      // 254 code bytes: 63 whole runs of 4 (504 frames) after the header
      // sample; the 2 bytes left over do not make a run. Code 7 at step 337
      // adds 42 + 84 + 168 + 337.
      {"a short last block plays its whole runs", Join({first, ImaMonoBlock(-1234, 40, 0, 254, 0x77)}), 1522,
       1015, {500, 500, -1234, -603}},
      {"a short last block without a whole header plays nothing", Join({first, Bytes(3, 0x12)}), 1017, 1015,
       {500, 500}},
      {"a step index of 89 fails the block; the previous one stays",
       Join({first, ImaMonoBlock(7, 89, 0, 508)}), 2034, 1016, {500, 500}, true},
      {"a step index of 0xFF fails the block", Join({first, ImaMonoBlock(7, 0xFF, 0, 508)}), 2034, 1017, {500, 500}},
      {"a reserved byte other than 0 fails the block", Join({first, ImaMonoBlock(7, 3, 1, 508)}), 2034, 2000,
       {500, 500}},
      {"a bad first block reads as silence", ImaMonoBlock(7, 89, 0, 508), 1017, 0, {0, 0}},
      // Step 7: code 7 adds 0 + 1 + 3 + 7; index + 8 gives step 16; code 0xF
      // takes 2 + 4 + 8 + 16 away.
      {"codes, low nibble first", Join({ImaMonoBlock(0, 0, 0, 1, 0xF7), Bytes(507)}), 1017, 0, {0, 11, -19}},
      {"the predictor clamps at full scale", ImaMonoBlock(32767, 88, 0, 508, 0x77), 1017, 0, {32767, 32767, 32767}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SoundObject sound;
    ASSERT_TRUE(OpenSound(sound, dir.Write("ima.wav", Wave(fmt, c.data)).c_str(), 1, DefaultCallbacks()));
    EXPECT_EQ(sound.GetLength(), c.length);
    if (c.readFirstBlockBefore) ReadAll(sound, false, 0, 1017);
    EXPECT_EQ(ReadAll(sound, false, c.firstFrame, uint32_t(c.expected.size())), c.expected);
  }
}

TEST(AdpcmDecoderTest, MicrosoftBlockRules) {
  TempDir dir;
  // spb 20: 7 header bytes and 9 bytes of codes per mono block. Pair 2 is
  // (0, 0), so a sample is just code x delta.
  const Bytes fmt = MsFmt(1, 8000, 20);
  struct Case {
    const char* what;
    Bytes data;
    uint32_t firstFrame;
    std::vector<int16_t> expected;
  } cases[] = {
      {"a block begins with sample2, then sample1", MsMonoBlock(0, 16, 100, -200, 9), 0, {-200, 100}},
      // Code 1 each time: delta 0 gives 0, then (230 x 0) >> 8 is raised to
      // 16; 230 x 16 >> 8 is 14, raised to 16 again.
      {"delta never falls below 16", MsMonoBlock(2, 0, 0, 0, 9, 0x11), 0, {0, 0, 0, 16, 16, 16}},
      // Code 7, then code -8, from delta 100 on pair 2.
      // 614 x 100 >> 8 is 239.
      {"signed codes, high nibble first", MsMonoBlock(2, 100, 0, 0, 9, 0x78), 2, {700, -1912}},
      // Pair 0 (256, 0) predicts sample1; the clamp holds at full scale.
      {"the prediction clamps", MsMonoBlock(0, 32767, 32000, 0, 9, 0x77), 2, {32767, 32767}},
      {"an index equal to the pair count fails the block", MsMonoBlock(7, 16, 100, -200, 9), 0, {0, 0}},
      {"an index of 0xFF fails the block", MsMonoBlock(0xFF, 16, 100, -200, 9), 0, {0, 0}},
      {"a bad block keeps the previous one",
       Join({MsMonoBlock(0, 16, 100, -200, 9), MsMonoBlock(9, 16, 1, 1, 9)}), 20, {-200, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SoundObject sound;
    ASSERT_TRUE(OpenSound(sound, dir.Write("ms.wav", Wave(fmt, c.data)).c_str(), 0, DefaultCallbacks()));
    EXPECT_EQ(ReadAll(sound, false, c.firstFrame, uint32_t(c.expected.size())), c.expected);
  }

  // A short last block plays the frames it holds: its header's two and two
  // per code byte; one without a whole header plays nothing. A stereo header
  // interleaves its fields, left first.
  for (int32_t memoryFlag : {0, 1}) {
    SoundObject partial;
    const Bytes data = Join({MsMonoBlock(0, 16, 100, -200, 9), MsMonoBlock(2, 100, 0, 0, 1, 0x78)});
    ASSERT_TRUE(OpenSound(partial, dir.Write("p.wav", Wave(fmt, data)).c_str(), memoryFlag, DefaultCallbacks()));
    EXPECT_EQ(partial.GetLength(), 24u);
    EXPECT_EQ(ReadAll(partial, false, 18, 6), (std::vector<int16_t>{100, 100, 0, 0, 700, -1912}));
    SoundObject headerless;
    ASSERT_TRUE(OpenSound(headerless, dir.Write("h.wav", Wave(fmt, Bytes(22))).c_str(), memoryFlag, DefaultCallbacks()));
    EXPECT_EQ(headerless.GetLength(), 20u);
  }
  const Bytes stereoBlock = Join({Bytes{0, 2}, Samples16({16, 16, 10, 20, -10, -20}), Bytes(18)});
  SoundObject stereo;
  ASSERT_TRUE(OpenSound(stereo, dir.Write("s.wav", Wave(MsFmt(2, 8000, 20), stereoBlock)).c_str(), 1,
                        DefaultCallbacks()));
  EXPECT_EQ(ReadAll(stereo, true, 0, 2), (std::vector<int16_t>{-10, -20, 10, 20}));
  EXPECT_EQ(ReadAll(stereo, false, 0, 2), (std::vector<int16_t>{-15, 15}));
}

// Layouts the block rules cannot serve refuse the load, and the refusal
// leaves nothing open or allocated. The boundary cases load.
TEST(AdpcmDecoderTest, LayoutsTheBlocksCannotServeFailTheLoad) {
  TempDir dir;
  Bytes longTable = MsFmt(1, 8000, 20, 58);  // 22 + 58 x 4 = 254 bytes: fits
  Bytes tooLongTable = MsFmt(1, 8000, 20, 59);
  tooLongTable.resize(256);  // the chunk itself may be 256 bytes at most
  Bytes noRate = ImaFmt(1, 8000, 505);
  noRate[4] = noRate[5] = 0;
  struct Case {
    const char* what;
    Bytes fmt;
    bool loads;
  } cases[] = {
      {"IMA spb 0", ImaFmt(1, 8000, 0), false},
      {"IMA spb 2", ImaFmt(1, 8000, 2), false},
      {"IMA spb 1016", ImaFmt(1, 8000, 1016), false},
      {"IMA spb 1018", ImaFmt(2, 8000, 1018), false},
      {"IMA 3 channels", ImaFmt(3, 8000, 505), false},
      {"IMA 0 channels", ImaFmt(0, 8000, 505), false},
      {"IMA rate 0", noRate, false},
      {"IMA rate 0xFFFFFFFF", ImaFmt(1, 0xFFFFFFFF, 505), false},
      {"IMA rate 768001", ImaFmt(1, 768001, 505), false},
      {"IMA cut before spb", Prefix(ImaFmt(1, 8000, 505), 18), false},
      {"MS spb 0", MsFmt(1, 8000, 0), false},
      {"MS spb 1", MsFmt(1, 8000, 1), false},
      {"MS spb 21 (odd)", MsFmt(2, 8000, 21), false},
      {"MS no pairs", MsFmt(1, 8000, 20, 0), false},
      {"MS table past the format block", tooLongTable, false},
      {"MS 3 channels", MsFmt(3, 8000, 20), false},
      {"MS rate 0", MsFmt(1, 0, 20), false},
      {"IMA spb 1: header only", ImaFmt(1, 8000, 1), true},
      {"IMA rate 768000", ImaFmt(2, 768000, 9), true},
      {"MS spb 2: header only", MsFmt(2, 8000, 2), true},
      {"MS 58 pairs", longTable, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetRecord();
    {
      SoundObject sound;
      EXPECT_EQ(OpenSound(sound, dir.Write("bad.wav", Wave(c.fmt, Bytes(4096, 0x21))).c_str(), 0, CountingCallbacks()),
                c.loads);
      if (c.loads) {
        std::vector<int16_t> out(size_t{sound.GetLength()} * 2);
        EXPECT_EQ(sound.ReadStereo(out.data(), 0, sound.GetLength()), out.size() * 2);
      }
    }
    EXPECT_EQ(Record().Opens, Record().Closes);
    EXPECT_EQ(Record().Allocations, Record().Frees);
  }
}

// Cut and damaged files either fail the load or decode to the end, inside
// their buffers (the sanitizers watch), in bounded time.
TEST(AdpcmDecoderTest, TruncatedAndDamagedFilesLoadCleanlyOrNotAtAll) {
  TempDir dir;
  std::mt19937 random(99);
  Bytes noise(4000);
  for (uint8_t& byte : noise) byte = uint8_t(random());
  const Bytes files[] = {
      Wave(ImaFmt(2, 22050, 505), noise),
      Wave(ImaFmt(1, 8000, 1017), noise),
      Wave(MsFmt(2, 22050, 500), noise),
      Wave(MsFmt(1, 44100, 1012), noise),
  };
  for (const Bytes& good : files) {
    std::vector<Bytes> damaged;
    for (size_t cut : {0, 11, 12, 20, 30, 40, 60, 70, 100, 600, 1100, 3000}) damaged.push_back(Prefix(good, cut));
    for (int i = 0; i < 40; ++i) {
      Bytes bytes = good;
      // The format block is where damage matters most: half the hits there.
      for (int hit = 0; hit < 4; ++hit) {
        const size_t at = hit % 2 ? 20 + random() % 60 : random() % bytes.size();
        bytes[at] = uint8_t(random());
      }
      damaged.push_back(bytes);
    }
    for (size_t i = 0; i < damaged.size(); ++i) {
      SCOPED_TRACE(::testing::Message() << "damaged file " << i);
      for (int32_t memoryFlag : {0, 1}) {
        SoundObject sound;
        if (!OpenSound(sound, dir.Write("damaged.wav", damaged[i]).c_str(), memoryFlag, DefaultCallbacks())) continue;
        const uint32_t frames = std::min(sound.GetLength(), 200000u);
        std::vector<int16_t> out(size_t{frames} * 2);
        EXPECT_EQ(sound.ReadStereo(out.data(), 0, frames), out.size() * 2);
        EXPECT_EQ(sound.ReadMono(out.data(), frames / 2, frames - frames / 2), (frames - frames / 2) * 2);
      }
    }
  }
}

}  // namespace
}  // namespace tavrik::source
