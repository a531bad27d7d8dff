// The uncompressed WAVE layouts beyond 8- and 16-bit stereo: 24- and 32-bit
// integer, 32- and 64-bit float and extensible files decoded to 16 bits,
// surround folded to stereo, and the layouts that are refused instead of
// played as noise. Files made by sox and ffmpeg decode as the tools decode
// them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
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

Bytes Samples24(std::initializer_list<int32_t> samples) {
  // Each sample's low three bytes, least significant first, in two's complement: -0x800000 gives
  // 00 00 80.
  Bytes bytes;
  for (int32_t s : samples) bytes.insert(bytes.end(), {uint8_t(s), uint8_t(s >> 8), uint8_t(s >> 16)});
  return bytes;
}

Bytes Samples32(std::initializer_list<int64_t> samples) {
  Bytes bytes;
  // Keeps the low 32 bits; the int64 parameter lets both 0x7FFFFFFF and -0x80000000LL be written
  // as literals, the latter becoming 0x80000000.
  for (int64_t s : samples) bytes = Join({bytes, Le32(uint32_t(s))});
  return bytes;
}

template <class T>
Bytes Floats(std::initializer_list<T> samples) {
  Bytes bytes;
  // Copies each value's bytes as they lie in memory: 4 per float and 8 per double.
  for (T s : samples) {
    uint8_t raw[sizeof(T)];
    std::memcpy(raw, &s, sizeof(T));
    bytes.insert(bytes.end(), raw, raw + sizeof(T));
  }
  return bytes;
}

// The 14 bytes that follow the two tag bytes of the subformat GUID; the refusal test flips a bit
// in the last one to get a GUID that is refused.
constexpr uint8_t kGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// WAVE_FORMAT_EXTENSIBLE: the PCM fields, cbSize 22, valid bits, channel
// mask and the subformat GUID whose first two bytes are the sample tag.
Bytes ExtensibleFmt(uint16_t subTag, uint16_t channels, uint32_t rate, uint16_t bits, uint32_t mask,
                    uint16_t cbSize = 22) {
  // The 16-byte body with tag 0xFFFE, then cbSize, valid bits equal to bits, the mask and the
  // 16-byte GUID, 40 bytes in all. The 22 extension bytes are written whatever cbSize says, so a
  // smaller cbSize declares a shorter extension than the chunk holds.
  return Join({FmtBody(0xFFFE, channels, rate, bits), Le16(cbSize), Le16(bits), Le32(mask), Le16(subTag),
               Bytes(kGuidTail, kGuidTail + 14)});
}

// A minimal file with one fmt chunk followed by one data chunk.
Bytes Wave(const Bytes& fmt, const Bytes& data) { return Riff({Chunk("fmt ", fmt), Chunk("data", data)}); }

std::vector<int16_t> Read(SoundObject& sound, bool stereo, uint32_t first, uint32_t count) {
  // One int16 per channel per frame: 3 stereo frames take 6 values, and the read must report 12
  // bytes.
  std::vector<int16_t> out(size_t{count} * (stereo ? 2 : 1));
  const uint32_t bytes = stereo ? sound.ReadStereo(out.data(), first, count) : sound.ReadMono(out.data(), first, count);
  EXPECT_EQ(bytes, out.size() * 2);
  return out;
}

std::vector<int16_t> MonoOf(const std::vector<int16_t>& stereo) {
  std::vector<int16_t> mono;
  // Averages each pair with an arithmetic shift, which rounds down: (-3 + 0) >> 1 is -2. This is
  // the average ReadMono is expected to give. An odd last value is dropped.
  for (size_t i = 0; i + 1 < stereo.size(); i += 2) mono.push_back(int16_t((stereo[i] + stereo[i + 1]) >> 1));
  return mono;
}

int MaxDifference(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
  int largest = 0;
  // Compares only the shared prefix; callers check the sizes first.
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) largest = std::max(largest, std::abs(a[i] - b[i]));
  return largest;
}

// ---------------------------------------------------------------- conversions

TEST(WaveFormatsTest, WideAndFloatSamplesRoundToSixteenBits) {
  TempDir dir;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Integer traces: for 24 bits, 128 / 256 = 0.5 rounds up to 1, -128 is -0.5 and rounds up to 0,
  // -129 gives -1, 256000 gives 1000, and 0x7FFFFF would round to 32768 and is clamped to 32767.
  // For 32 bits, 32768 / 65536 = 0.5 gives 1, and 0x12345678 keeps its top half, 0x1234. The
  // stereo pair 25600 and -76800 becomes 100 and -300, which average to -100.
  struct Case {
    const char* what;
    Bytes file;
    bool stereo;  // how it is read
    // Float traces: 0.5 x 32768 = 16384; 1.5 and 2.5 after scaling both give 2, because halves
    // round to even; -0.999 x 32768 = -32735.2 gives -32735; 2.0 and 1e300 clamp to 32767. An
    // empty list marks the 8-bit file, for which only the format is checked.
    std::vector<int16_t> expected;
    const char* formatName;
  } cases[] = {
      // Integers: the nearest 16-bit value, halves up, clamped at the top.
      {"24-bit", Wave(FmtBody(1, 1, 44100, 24), Samples24({0x7FFFFF, -0x800000, 128, 127, -128, -129, 256000})), false,
       {32767, -32768, 1, 0, 0, -1, 1000}, "RIFF WAVE PCM 24-bit"},
      {"32-bit", Wave(FmtBody(1, 1, 44100, 32), Samples32({0x7FFFFFFF, -0x80000000LL, 32768, 32767, 0x12345678})),
       false, {32767, -32768, 1, 0, 0x1234}, "RIFF WAVE PCM 32-bit"},
      {"24-bit stereo read as mono", Wave(FmtBody(1, 2, 44100, 24), Samples24({25600, -76800})), false, {-100},
       "RIFF WAVE PCM 24-bit"},
      {"24-bit mono read as stereo", Wave(FmtBody(1, 1, 44100, 24), Samples24({-25600})), true, {-100, -100},
       "RIFF WAVE PCM 24-bit"},
      // Float: x 32768, nearest with halves to even (as lrint), clamped; NaN
      // is silence.
      {"float 32", Wave(FmtBody(3, 1, 44100, 32), Floats<float>({1.0f, -1.0f, 0.5f, -0.25f, 2.0f, nan, -inf,
                                                                  1.5f / 32768, 2.5f / 32768})),
       false, {32767, -32768, 16384, -8192, 32767, 0, -32768, 2, 2}, "RIFF WAVE IEEE float 32-bit"},
      {"float 64 stereo", Wave(FmtBody(3, 2, 44100, 64), Floats<double>({0.125, -0.999, 1e300, -3.0 / 32768})), true,
       {4096, -32735, 32767, -3}, "RIFF WAVE IEEE float 64-bit"},
      {"extensible 24-bit", Wave(ExtensibleFmt(1, 1, 48000, 24, 4), Samples24({256000})), false, {1000},
       "RIFF WAVE PCM 24-bit"},
      {"extensible float", Wave(ExtensibleFmt(3, 2, 48000, 32, 3), Floats<float>({0.5f, -0.5f})), true,
       {16384, -16384}, "RIFF WAVE IEEE float 32-bit"},
      // Straight reads, with a format that says plain PCM.
      {"extensible 16-bit stereo", Wave(ExtensibleFmt(1, 2, 48000, 16, 3), Samples16({7, -9})), true, {7, -9},
       "RIFF WAVE PCM 16-bit"},
      {"extensible 8-bit mono", Wave(ExtensibleFmt(1, 1, 8000, 8, 4), Bytes{0x90}), false, {}, "RIFF WAVE PCM 8-bit"},
  };
  // Each file is checked in file mode and in memory mode, and conv.wav is rewritten for every
  // case.
  for (const Case& c : cases) {
    for (int32_t memoryFlag : {0, 1}) {
      SCOPED_TRACE(std::string(c.what) + (memoryFlag ? ", memory mode" : ", file mode"));
      SoundObject sound;
      ASSERT_TRUE(OpenSound(sound, dir.Write("conv.wav", c.file).c_str(), memoryFlag, DefaultCallbacks()));
      EXPECT_STREQ(sound.GetFormatName(), c.formatName);
      const PcmFormat& format = *sound.GetFormat();
      // Converted and passed-through sources alike report tag 1 and cbSize 0, even when the file
      // is float or extensible.
      EXPECT_EQ(format.wFormatTag, 1);
      EXPECT_EQ(format.cbSize, 0);
      if (c.expected.empty()) {
        EXPECT_EQ(format.wBitsPerSample, 8);
        continue;
      }
      EXPECT_EQ(format.wBitsPerSample, 16);
      // The format is rewritten for 16-bit output: 2 channels at 48000 Hz give block align 4 and
      // 192000 bytes a second.
      EXPECT_EQ(format.nBlockAlign, format.nChannels * 2);
      EXPECT_EQ(format.nAvgBytesPerSec, format.nBlockAlign * format.nSamplesPerSec);
      // The expected list holds one value per frame for mono reads and two for stereo reads.
      const uint32_t frames = uint32_t(c.expected.size()) / (c.stereo ? 2 : 1);
      EXPECT_EQ(sound.GetLength(), frames);
      EXPECT_EQ(Read(sound, c.stereo, 0, frames), c.expected);
    }
  }
}

// Surround is folded to stereo with -3 dB centre and surrounds, no LFE, the
// matrix scaled so a full-scale input cannot clip; ReadMono averages the
// stereo result. Each frame of the files below has one channel at 10000.
TEST(WaveFormatsTest, SurroundFoldsToStereoWithStandardWeights) {
  TempDir dir;
  // Builds as many frames as there are channels, with frame f holding 10000 in channel f and 0
  // elsewhere, so each output frame shows where one input channel goes.
  auto impulses = [](uint16_t channels) {
    Bytes data;
    for (uint16_t frame = 0; frame < channels; ++frame) {
      for (uint16_t channel = 0; channel < channels; ++channel) {
        data = Join({data, Samples16({int16_t(channel == frame ? 10000 : 0)})});
      }
    }
    return data;
  };
  // 1 + 0.7071 + 0.7071 = 2.4142 on each side: a front gives 10000 / 2.4142,
  // a centre or surround 7071 / 2.4142.
  const std::vector<int16_t> kFiveOne = {4142, 0, 0, 4142, 2929, 2929, 0, 0, 2929, 0, 0, 2929};
  struct Case {
    const char* what;
    Bytes fmt;
    uint16_t channels;
    std::vector<int16_t> expected;  // stereo, one frame per channel
  } cases[] = {
      {"six plain channels are 5.1", FmtBody(1, 6, 48000, 16), 6, kFiveOne},
      {"5.1 with side surrounds", ExtensibleFmt(1, 6, 48000, 16, 0x60F), 6, kFiveOne},
      {"extensible mask 0 is 5.1", ExtensibleFmt(1, 6, 48000, 16, 0), 6, kFiveOne},
      // Front left, right, centre and back centre (-6 dB): 1 + 0.7071 + 0.5.
      {"back centre", ExtensibleFmt(1, 4, 48000, 16, 0x107), 4, {4531, 0, 0, 4531, 3204, 3204, 2265, 2265}},
      // Channels beyond the mask's bits have no position and count as centres.
      {"mask shorter than the channels", ExtensibleFmt(1, 4, 48000, 16, 0x3), 4,
       {4142, 0, 0, 4142, 2929, 2929, 2929, 2929}},
      {"three plain channels: left, right, centre", FmtBody(1, 3, 48000, 16), 3, {5858, 0, 0, 5858, 4142, 4142}},
  };
  // For back centre the sum is 1 + 0.7071 + 0.5 = 2.2071, so 10000 / 2.2071 = 4531, 7071 / 2.2071
  // = 3204 and 5000 / 2.2071 = 2265. Three plain channels sum to 1.7071, giving 5858 and 4142.
  // Mask 0x3 places only the first two channels; the other two count as centres, which gives the
  // 5.1 sum and 2929.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SoundObject sound;
    ASSERT_TRUE(OpenSound(sound, dir.Write("surround.wav", Wave(c.fmt, impulses(c.channels))).c_str(), 1,
                          DefaultCallbacks()));
    // Every case goes through the fold, so the format reports two channels, and the length counts
    // input frames.
    EXPECT_EQ(sound.GetFormat()->nChannels, 2);
    EXPECT_EQ(sound.GetLength(), c.channels);
    EXPECT_EQ(Read(sound, true, 0, c.channels), c.expected);
    // A mono read averages the folded pair, so it is checked against MonoOf of the expected
    // stereo.
    EXPECT_EQ(Read(sound, false, 0, c.channels), MonoOf(c.expected));
  }
  // 8-bit surround comes out as 16 bits: 64 x 256 / 1.7071 for a front.
  SoundObject eightBit;
  ASSERT_TRUE(OpenSound(eightBit, dir.Write("8.wav", Wave(FmtBody(1, 3, 8000, 8), Bytes{192, 128, 128})).c_str(), 1,
                        DefaultCallbacks()));
  EXPECT_EQ(eightBit.GetFormat()->wBitsPerSample, 16);
  // 192 is 64 above the unsigned 8-bit midpoint of 128, so the left side gets 64 x 256 / 1.7071 =
  // 9598. The other channels hold 128, which is silence.
  EXPECT_EQ(Read(eightBit, true, 0, 1), (std::vector<int16_t>{9598, 0}));
}

// ---------------------------------------------------------------- refusals

TEST(WaveFormatsTest, LayoutsThatCannotBeDecodedFaithfullyAreRefused) {
  TempDir dir;
  Bytes badGuid = ExtensibleFmt(1, 2, 44100, 16, 3);
  // Flips the lowest bit of the GUID's last byte.
  badGuid.back() ^= 1;
  struct Case {
    const char* what;
    Bytes fmt;
    // Rates 1 and 768000 load while 0 and 768001 are refused, which brackets the accepted range
    // from both sides.
    bool loads;
  } cases[] = {
      {"PCM 0 bits", FmtBody(1, 1, 44100, 0, 0), false},
      {"PCM 4 bits", FmtBody(1, 2, 44100, 4, 1), false},
      {"PCM 12 bits", FmtBody(1, 1, 44100, 12, 2), false},
      {"PCM 20 bits", FmtBody(1, 2, 44100, 20, 6), false},
      {"PCM 64 bits", FmtBody(1, 1, 44100, 64), false},
      {"float 16 bits", FmtBody(3, 1, 44100, 16), false},
      {"float 24 bits", FmtBody(3, 1, 44100, 24), false},
      {"no channels", FmtBody(1, 0, 44100, 16, 2), false},
      {"rate 0", FmtBody(1, 2, 0, 16), false},
      {"rate 0xFFFFFFFF", FmtBody(1, 2, 0xFFFFFFFF, 16), false},
      {"rate 768001", FmtBody(3, 1, 768001, 32), false},
      {"block align 4 for 3 x 16 bits", FmtBody(1, 3, 44100, 16, 4), false},
      {"block align 4 for 24-bit mono", FmtBody(1, 1, 44100, 24, 4), false},
      {"block align 2 for 8-bit mono", FmtBody(1, 1, 8000, 8, 2), false},
      {"extensible without its extension", ExtensibleFmt(1, 2, 44100, 16, 3, 0), false},
      {"extensible extension cut short", ExtensibleFmt(1, 2, 44100, 16, 3, 21), false},
      {"extensible with another GUID", badGuid, false},
      {"extensible ADPCM", ExtensibleFmt(2, 1, 44100, 4, 4), false},
      {"extensible 20 bits", ExtensibleFmt(1, 1, 44100, 20, 4), false},
      {"unknown tag", FmtBody(0x161, 2, 44100, 16), false},
      {"rate 768000", FmtBody(1, 2, 768000, 24), true},
      {"rate 1", FmtBody(3, 2, 1, 64), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int32_t memoryFlag : {0, 1}) {
      // Counts start afresh for each open, so the balance checked below covers this attempt alone.
      ResetRecord();
      {
        // The sound is destroyed at the end of this block, so its closes and frees are counted
        // before the checks below.
        SoundObject sound;
        EXPECT_EQ(OpenSound(sound, dir.Write("refused.wav", Wave(c.fmt, Bytes(96, 0x40))).c_str(), memoryFlag,
                            CountingCallbacks()),
                  c.loads);
      }
      // Every handle opened is closed and every block allocated is freed, whether the file loads
      // or is refused.
      EXPECT_EQ(Record().Opens, Record().Closes);
      EXPECT_EQ(Record().Allocations, Record().Frees);
    }
  }
}

// Writers that leave an uncompressed file's block align 0 get the one its
// channels and sample width give; callers see that value.
TEST(WaveFormatsTest, BlockAlignZeroIsTakenFromChannelsAndWidth) {
  TempDir dir;
  Bytes data(96);
  // Multiples of 37 modulo 256 give varied sample values. The 96 bytes are 24 frames of 16-bit
  // stereo, 96 of 8-bit mono, 16 of 24-bit stereo, or 24 of float mono.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 37);
  struct Case {
    Bytes withZero, stated;
  } cases[] = {{FmtBody(1, 2, 44100, 16, 0), FmtBody(1, 2, 44100, 16, 4)},
               {FmtBody(1, 1, 8000, 8, 0), FmtBody(1, 1, 8000, 8, 1)},
               {FmtBody(1, 2, 44100, 24, 0), FmtBody(1, 2, 44100, 24, 6)},
               {FmtBody(3, 1, 44100, 32, 0), FmtBody(3, 1, 44100, 32, 4)}};
  for (const Case& c : cases) {
    SoundObject zero, stated;
    ASSERT_TRUE(OpenSound(zero, dir.Write("zero.wav", Wave(c.withZero, data)).c_str(), 0, DefaultCallbacks()));
    ASSERT_TRUE(OpenSound(stated, dir.Write("stated.wav", Wave(c.stated, data)).c_str(), 0, DefaultCallbacks()));
    // The file with block align 0 must report the derived value, for example 2 channels x 3 bytes
    // = 6 for 24-bit stereo.
    EXPECT_EQ(zero.GetFormat()->nBlockAlign, stated.GetFormat()->nBlockAlign);
    ASSERT_EQ(zero.GetLength(), stated.GetLength());
    ASSERT_GT(zero.GetLength(), 0u);
    std::vector<int16_t> a(size_t{zero.GetLength()} * 2), b(a.size());
    // Both the byte counts and the samples read must match.
    EXPECT_EQ(zero.ReadStereo(a.data(), 0, zero.GetLength()), stated.ReadStereo(b.data(), 0, stated.GetLength()));
    EXPECT_EQ(a, b);
  }
}

// A RIFF WAVE file whose samples we do not decode is refused, not handed to
// the raw MPEG attempt, whose frame search finds plausible headers in almost
// anything. Here the data is a real MPEG stream, which loads on its own.
TEST(WaveFormatsTest, RiffWaveFilesInOtherFormatsAreNeverTakenForMpeg) {
  if (!HaveReferenceTools()) GTEST_SKIP() << "ffmpeg is needed";
  TempDir dir;
  const std::string mp2 = dir.PathOf("stream.mp2");
  // Makes half a second of a 440 Hz tone as an MP2 stream in the temporary directory.
  ASSERT_TRUE(
      RunCommand("ffmpeg -v error -y -f lavfi -i 'sine=f=440:d=0.5:r=44100' -ac 2 -c:a mp2 -f mp2 " + Quoted(mp2)));
  const Bytes stream = ReadWholeFile(mp2);
  SoundObject raw;
  // The bare stream loads as MPEG audio, so a refusal below comes from the RIFF wrapper and not
  // from the data.
  ASSERT_TRUE(OpenSound(raw, mp2.c_str(), 0, DefaultCallbacks()));
  EXPECT_STREQ(raw.GetFormatName(), "MPEG audio");

  // The stream is wrapped behind an unknown tag, behind an extensible format with that subtag,
  // behind 20-bit PCM, and in a RIFF file with no fmt chunk at all.
  const Bytes wrapped[] = {
      Wave(FmtBody(0x161, 2, 44100, 16), stream),
      Wave(ExtensibleFmt(0x161, 2, 44100, 16, 3), stream),
      Wave(FmtBody(1, 2, 44100, 20, 6), stream),
      Riff({Chunk("data", stream)}),
  };
  for (const Bytes& file : wrapped) {
    SoundObject sound;
    EXPECT_FALSE(OpenSound(sound, dir.Write("wrapped.wav", file).c_str(), 1, DefaultCallbacks()));
  }
}

// ---------------------------------------------------------------- the tools' files

struct ToolFile {
  const char* what;
  const char* command;  // %s is the output file
  // Chooses which tool's decode must match exactly; the other tool's decode must match within 1.
  bool floatSamples;
};

// Integer files round as sox does (ffmpeg truncates: within 1); float files
// round as ffmpeg does (sox rounds twice: within 1).
const ToolFile kToolFiles[] = {
    {"sox 24-bit plain PCM", "sox -n -r 44100 -c 2 -b 24 -t wavpcm %s synth 0.5 sine 440 whitenoise gain -20", false},
    {"sox 24-bit extensible", "sox -n -r 44100 -c 2 -b 24 %s synth 0.5 sine 440 whitenoise gain -1", false},
    {"sox 32-bit", "sox -n -r 48000 -c 1 -b 32 %s synth 0.5 whitenoise", false},
    {"sox float 32", "sox -n -r 48000 -c 2 -e floating-point -b 32 %s synth 0.5 whitenoise sine 1000", true},
    {"sox float 64", "sox -n -r 48000 -c 1 -e floating-point -b 64 %s synth 0.5 whitenoise", true},
    {"ffmpeg 24-bit", "ffmpeg -v error -y -f lavfi -i 'aevalsrc=random(0)-0.5|0.1*sin(2*PI*440*t):s=44100:d=0.5' "
                      "-c:a pcm_s24le %s",
     false},
    {"ffmpeg 32-bit", "ffmpeg -v error -y -f lavfi -i 'aevalsrc=random(0)*1.2-0.6:s=44100:d=0.5' -c:a pcm_s32le %s",
     false},
    {"ffmpeg float 32", "ffmpeg -v error -y -f lavfi -i 'aevalsrc=random(0)*2.2-1.1|sin(2*PI*440*t):s=44100:d=0.5' "
                        "-c:a pcm_f32le %s",
     true},
    {"ffmpeg float 64", "ffmpeg -v error -y -f lavfi -i 'aevalsrc=random(0)*2-1:s=44100:d=0.5' -c:a pcm_f64le %s",
     true},
};

std::string Format(const char* command, const std::string& path) {
  std::string text = command;
  // Replaces the first %s with the quoted path; every command here contains one.
  text.replace(text.find("%s"), 2, Quoted(path));
  return text;
}

// Whole reads, reads in pieces and from random first frames all agree.
void ExpectPiecesMatchWhole(SoundObject& sound, const std::vector<int16_t>& wholeStereo, std::mt19937& random) {
  const uint32_t frames = sound.GetLength();
  std::vector<int16_t> pieces;
  // Reads in pieces of 2205 frames with a shorter last piece: 24000 frames at 48000 Hz make ten
  // full pieces and one of 1950 frames.
  for (uint32_t first = 0; first < frames; first += 2205) {
    const std::vector<int16_t> got = Read(sound, true, first, std::min(2205u, frames - first));
    pieces.insert(pieces.end(), got.begin(), got.end());
  }
  EXPECT_EQ(pieces, wholeStereo);
  const std::vector<int16_t> wholeMono = MonoOf(wholeStereo);
  for (int jump = 0; jump < 20; ++jump) {
    // The first frame lies in [0, frames), and the count ranges from 1 to min(5000, frames -
    // first), so a read never passes the end; the sound must not be empty.
    const uint32_t first = random() % frames;
    const uint32_t count = 1 + random() % std::min<uint32_t>(5000, frames - first);
    const std::vector<int16_t> got = Read(sound, false, first, count);
    // Each random mono read must match the averaged whole read at the same frame.
    ASSERT_TRUE(std::equal(got.begin(), got.end(), wholeMono.begin() + first)) << "first " << first;
  }
}

TEST(WaveFormatsTest, WideAndFloatFilesOfTheToolsDecodeAsTheToolsDo) {
  if (!HaveReferenceTools()) GTEST_SKIP() << "sox and ffmpeg are needed";
  TempDir dir;
  // A fixed seed keeps the random reads the same from run to run.
  std::mt19937 random(31337);
  for (const ToolFile& file : kToolFiles) {
    SCOPED_TRACE(file.what);
    const std::string path = dir.PathOf("tool.wav");
    ASSERT_TRUE(RunCommand(Format(file.command, path)));
    const std::vector<int16_t> fromSox = DecodeWithSox(path, dir.PathOf("sox.raw"));
    const std::vector<int16_t> fromFfmpeg = DecodeWithFfmpeg(path, dir.PathOf("ffmpeg.raw"));
    SoundObject sound;
    ASSERT_TRUE(OpenSound(sound, path.c_str(), 0, DefaultCallbacks()));
    const uint16_t channels = sound.GetFormat()->nChannels;
    // Mono files are read as mono and all others as stereo.
    const std::vector<int16_t> whole = Read(sound, channels == 2, 0, sound.GetLength());
    ASSERT_EQ(whole.size(), fromSox.size());
    ASSERT_EQ(whole.size(), fromFfmpeg.size());
    // Integer files must equal sox's decode and float files ffmpeg's; each must be within 1 of the
    // other tool's decode.
    EXPECT_EQ(whole, file.floatSamples ? fromFfmpeg : fromSox);
    EXPECT_LE(MaxDifference(whole, file.floatSamples ? fromSox : fromFfmpeg), 1);
    // For a mono file a stereo read is made, because the piece check compares stereo reads and
    // averages them for mono.
    ExpectPiecesMatchWhole(sound, channels == 2 ? whole : Read(sound, true, 0, sound.GetLength()), random);
  }
}

// Surround files of both tools fold to what ffmpeg's own downmix gives, to
// within the rounding of its integer matrix.
TEST(WaveFormatsTest, SurroundFilesOfTheToolsFoldAsFfmpegFoldsThem) {
  if (!HaveReferenceTools()) GTEST_SKIP() << "sox and ffmpeg are needed";
  // Six channel expressions, separated by the | that aevalsrc expects.
  const std::string channels6 =
      "0.5*sin(2*PI*100*t)|0.5*sin(2*PI*200*t)|0.9*sin(2*PI*300*t)|0.9*sin(2*PI*40*t)|0.7*random(0)-0.35|"
      "0.9*sin(2*PI*500*t)";
  // The files are 5.1 at 16 bits, 5.1 with side surrounds at 24 bits, 7.1 in float, quad at 16
  // bits, and six plain channels from sox.
  const std::string tools[] = {
      "ffmpeg -v error -y -f lavfi -i 'aevalsrc=" + channels6 + ":s=48000:d=0.5:c=5.1' -c:a pcm_s16le %s",
      "ffmpeg -v error -y -f lavfi -i 'aevalsrc=" + channels6 + ":s=48000:d=0.5:c=5.1(side)' -c:a pcm_s24le %s",
      "ffmpeg -v error -y -f lavfi -i 'aevalsrc=sin(2*PI*100*t)|sin(2*PI*200*t)|sin(2*PI*300*t)|sin(2*PI*40*t)|"
      "random(0)-0.5|sin(2*PI*500*t)|sin(2*PI*600*t)|random(1)*2-1:s=48000:d=0.5:c=7.1' -c:a pcm_f32le %s",
      "ffmpeg -v error -y -f lavfi -i 'aevalsrc=sin(2*PI*100*t)|sin(2*PI*200*t)|sin(2*PI*300*t)|random(0)-0.5:"
      "s=48000:d=0.5:c=quad' -c:a pcm_s16le %s",
      "sox -n -r 44100 -c 6 -b 16 %s synth 0.5 sine 100 sine 200 sine 300 sine 40 whitenoise sine 500 gain -3",
  };
  TempDir dir;
  std::mt19937 random(4242);
  for (const std::string& command : tools) {
    SCOPED_TRACE(command);
    const std::string path = dir.PathOf("surround.wav");
    ASSERT_TRUE(RunCommand(Format(command.c_str(), path)));
    // ffmpeg's own stereo downmix is the reference.
    const std::vector<int16_t> fromFfmpeg = DecodeWithFfmpeg(path, dir.PathOf("ffmpeg.raw"), 2);
    SoundObject sound;
    ASSERT_TRUE(OpenSound(sound, path.c_str(), 1, DefaultCallbacks()));
    EXPECT_EQ(sound.GetFormat()->nChannels, 2);
    const std::vector<int16_t> whole = Read(sound, true, 0, sound.GetLength());
    ASSERT_EQ(whole.size(), fromFfmpeg.size());
    // The fold must be within 1 of ffmpeg's downmix.
    EXPECT_LE(MaxDifference(whole, fromFfmpeg), 1);
    ExpectPiecesMatchWhole(sound, whole, random);
  }
}

// Written through a pipe, sox claims 0x7FFFF000 data bytes and ffmpeg
// 0xFFFFFFFF: the length is the data really there, and it reads back as the
// samples that went in.
TEST(WaveFormatsTest, APipedFileIsAsLongAsItsRealData) {
  if (!HaveReferenceTools()) GTEST_SKIP() << "sox and ffmpeg are needed";
  TempDir dir;
  std::mt19937 random(5);
  // 1600 frames x 2 channels x 2 bytes = 6400 bytes.
  Bytes input(1600 * 2 * 2);  // 0.1 s of 16-bit stereo at 16000 Hz
  for (uint8_t& byte : input) byte = uint8_t(random());
  const std::string raw = dir.Write("in.raw", input);
  // Each command pipes the raw input through the tool and then through cat, so the tool writes its
  // WAVE output to a pipe.
  const std::string commands[] = {
      "cat " + Quoted(raw) + " | sox -t raw -r 16000 -e signed -b 16 -c 2 - -t wav - | cat > %s",
      "cat " + Quoted(raw) + " | ffmpeg -v error -f s16le -ar 16000 -ac 2 -i pipe:0 -f wav pipe:1 | cat > %s",
  };
  for (const std::string& command : commands) {
    SCOPED_TRACE(command);
    const std::string path = dir.PathOf("piped.wav");
    ASSERT_TRUE(RunCommand(Format(command.c_str(), path)));
    const Bytes file = ReadWholeFile(path);
    // The file holds the header as well as the 6400 data bytes.
    ASSERT_GT(file.size(), input.size());
    SoundObject sound;
    ASSERT_TRUE(OpenSound(sound, path.c_str(), 0, DefaultCallbacks()));
    // The length follows the data present, not the size field.
    EXPECT_EQ(sound.GetLength(), 1600u);
    std::vector<int16_t> samples(3200);
    sound.ReadStereo(samples.data(), 0, 1600);
    // The samples read back must equal the input byte for byte.
    EXPECT_EQ(std::memcmp(samples.data(), input.data(), input.size()), 0);
  }
}

// Whole-sound byte counts of sounds over 4 GiB as output saturate rather than
// wrap to a small number. The files are sparse: only their headers are
// written.
TEST(WaveFormatsTest, ByteCountsOfLongSoundsSaturate) {
  TempDir dir;
  struct Case {
    const char* what;
    Bytes fmt;
    uint32_t dataBytes;
    uint32_t frames;
    // The expected mono output bytes; stereo output bytes are expected to saturate in every case.
    uint32_t monoBytes;
  } cases[] = {
      {"16-bit mono", FmtBody(1, 1, 44100, 16), 0x90000000u, 0x48000000u, 0x90000000u},
      {"8-bit mono", FmtBody(1, 1, 44100, 8), 0x90000000u, 0x90000000u, 0x90000000u},
      {"24-bit mono", FmtBody(1, 1, 44100, 24), 0xC0000000u, 0x40000000u, 0x80000000u},
      // 7864320 blocks of 1017 frames is over 2^32 frames.
      {"IMA ADPCM mono", Join({FmtBody(0x11, 1, 44100, 4, 512), Le16(2), Le16(1017)}), 0xF0000000u, UINT32_MAX,
       UINT32_MAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Only the headers are written, and the data chunk claims dataBytes.
    const Bytes header = Riff({Chunk("fmt ", c.fmt), ChunkHeader("data", c.dataBytes)});
    const std::string path = dir.Write("long.wav", header);
    std::error_code error;
    // Extends the file to its full claimed length without writing the data.
    std::filesystem::resize_file(path, header.size() + c.dataBytes, error);
    // On a file system without sparse files, the rest of the test is skipped.
    if (error) GTEST_SKIP() << "no sparse files here: " << error.message();
    SoundObject sound;
    ASSERT_TRUE(OpenSound(sound, path.c_str(), 0, DefaultCallbacks()));
    // For 16-bit mono, 0x90000000 / 2 = 0x48000000 frames give 0x90000000 mono bytes, while stereo
    // would need 0x120000000 and saturates. For 24-bit, 0xC0000000 / 3 = 0x40000000 frames give
    // 0x80000000 mono bytes at 16 bits. For IMA, 0xF0000000 / 512 = 7864320 blocks of 1017 frames
    // make 7998013440 frames, so the frame count saturates too.
    EXPECT_EQ(sound.GetLength(), c.frames);
    EXPECT_EQ(sound.GetMonoBytes(), c.monoBytes);
    EXPECT_EQ(sound.GetStereoBytes(), UINT32_MAX);
    // The far end reads as well as the start.
    std::vector<uint8_t> out(16, 0x55);
    // The last two frames as stereo take 2 x 2 x 1 = 4 bytes at 8 bits and 2 x 2 x 2 = 8 bytes
    // otherwise.
    EXPECT_EQ(sound.ReadStereo(out.data(), c.frames - 2, 2), sound.GetFormat()->wBitsPerSample == 8 ? 4u : 8u);
  }
}

}  // namespace
}  // namespace tavrik::source
