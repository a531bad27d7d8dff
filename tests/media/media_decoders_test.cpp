#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "detection/format_detection.h"
#include "encoded_files.h"
#include "source/media/ffmpeg_library.h"
#include "source/sound_object.h"
#include "test_files.h"

namespace tavrik::source {
namespace {

using namespace tavrik::test;

struct Encoding {
  const char* name;       // file name in the suite's directory
  const char* codec;      // ffmpeg's encoder, and its muxer when the name does not tell
  int channels, rate;
  double seconds;
  const char* formatName;  // what detection must call it
};

// Made once for the suite.
const Encoding kEncodings[] = {
    {"stereo.wma", "wmav2", 2, 44100, 2.5, "Media stream"},
    {"mono.wma", "wmav1", 1, 22050, 1.5, "Media stream"},
    // WMA holds two channels at most: a 5.1 stream named "wma" takes the
    // same path through the media stream.
    {"six.wma", "flac -f flac", 6, 48000, 1.0, "Media stream"},
    {"stereo.flac", "flac", 2, 44100, 2.5, "FLAC"},
    {"mono.flac", "flac", 1, 32000, 1.5, "FLAC"},
    {"six.flac", "flac", 6, 48000, 1.0, "FLAC"},
    {"stereo.opus", "libopus", 2, 48000, 2.5, "Ogg Opus"},
    {"mono.opus", "libopus", 1, 48000, 1.5, "Ogg Opus"},
};

class MediaDecodersTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    for (const Encoding& e : kEncodings) {
      ASSERT_TRUE(RunQuietly(Ffmpeg(TestSignal(e.channels, e.rate, e.seconds) + " -c:a " +
                                    e.codec + " \"" + Path(e.name) + "\"")))
          << e.name;
    }
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static std::string Path(const std::string& name) { return dir_->PathOf(name); }

  // ffmpeg's own decode, in stereo (more channels mixed down with
  // libswresample's default matrix) or in mono: a mono stream as it is, a
  // stereo one by the rule of the decoder (the left sample for the "wma"
  // decoder, the average with an arithmetic shift for the others).
  static std::vector<int16_t> Reference(const std::string& name, int outChannels, bool leftOnly = false) {
    const std::string raw = Path(name + "." + std::to_string(outChannels) + ".raw");
    const bool monoStream = name.starts_with("mono");
    EXPECT_TRUE(RunQuietly(Ffmpeg("-i \"" + Path(name) + "\" -ac " + (monoStream ? "1" : "2") + " -f s16le \"" +
                                  raw + "\"")));
    std::vector<int16_t> samples = ReadSamples(raw);
    if (monoStream && outChannels == 2) {
      // Duplicated, not ffmpeg's -3 dB upmix.
      std::vector<int16_t> stereo;
      for (int16_t s : samples) stereo.insert(stereo.end(), {s, s});
      return stereo;
    }
    if (monoStream || outChannels == 2) return samples;
    std::vector<int16_t> mono(samples.size() / 2);
    for (size_t i = 0; i < mono.size(); ++i) {
      mono[i] = leftOnly ? samples[2 * i] : static_cast<int16_t>((samples[2 * i] + samples[2 * i + 1]) >> 1);
    }
    return mono;
  }

  static TempDir* dir_;
};

TempDir* MediaDecodersTest::dir_ = nullptr;

std::vector<int16_t> ReadFrames(SoundObject& sound, uint32_t first, uint32_t count, uint32_t outChannels) {
  std::vector<int16_t> out(size_t{count} * outChannels, 0x5555);
  const uint32_t bytes =
      outChannels == 1 ? sound.ReadMono(out.data(), first, count) : sound.ReadStereo(out.data(), first, count);
  out.resize(bytes / 2);
  return out;
}

// Largest difference, sample by sample; the sizes must agree.
int MaxDifference(const std::vector<int16_t>& got, const std::vector<int16_t>& expected) {
  EXPECT_EQ(got.size(), expected.size());
  int worst = 0;
  for (size_t i = 0; i < std::min(got.size(), expected.size()); ++i) {
    worst = std::max(worst, std::abs(got[i] - expected[i]));
  }
  return worst;
}

std::vector<int16_t> Slice(const std::vector<int16_t>& all, uint64_t first, uint64_t count, uint32_t channels) {
  const size_t begin = std::min(all.size(), size_t(first * channels));
  const size_t end = std::min(all.size(), size_t((first + count) * channels));
  return std::vector<int16_t>(all.begin() + begin, all.begin() + end);
}

TEST_F(MediaDecodersTest, WholeStreamsMatchFfmpegsOwnDecode) {
  for (const Encoding& e : kEncodings) {
    SCOPED_TRACE(e.name);
    SoundObject sound;
    ASSERT_TRUE(OpenSound(sound, Path(e.name).c_str(), 0, DefaultCallbacks()));
    EXPECT_STREQ(sound.GetFormatName(), e.formatName);
    const PcmFormat& format = *sound.GetFormat();
    EXPECT_EQ(format.nChannels, e.channels == 1 ? 1 : 2);
    EXPECT_EQ(format.nSamplesPerSec, uint32_t(e.rate));
    EXPECT_EQ(format.wBitsPerSample, 16);
    const bool wma = std::string(e.formatName) == "Media stream";
    for (int outChannels : {2, 1}) {
      SCOPED_TRACE(outChannels == 1 ? "mono" : "stereo");
      const std::vector<int16_t> reference = Reference(e.name, outChannels, wma && e.channels > 1 && outChannels == 1);
      const uint32_t referenceFrames = static_cast<uint32_t>(reference.size() / outChannels);
      // ASF gives its duration in milliseconds and counts the encoder's
      // delay of one 2048-frame block: the length may exceed the decoded
      // frames by that. FLAC and Ogg Opus know theirs exactly.
      if (wma) {
        EXPECT_GE(sound.GetLength() + e.rate / 1000, referenceFrames);
        EXPECT_LE(sound.GetLength(), referenceFrames + 2048 + e.rate / 1000);
      } else {
        EXPECT_EQ(sound.GetLength(), referenceFrames);
      }
      // Streamed in 200 ms pieces from the start, read on past the length
      // until the stream ends.
      std::vector<int16_t> streamed;
      const uint32_t piece = format.nSamplesPerSec / 5;
      for (uint32_t first = 0;; first += piece) {
        const auto got = ReadFrames(sound, first, piece, outChannels);
        streamed.insert(streamed.end(), got.begin(), got.end());
        if (got.size() < size_t{piece} * outChannels) break;
      }
      // Float codecs round to 16 bits the way ffmpeg does: at most 1 apart.
      EXPECT_LE(MaxDifference(streamed, reference), 1);
    }
  }
}

TEST_F(MediaDecodersTest, FlacAndOpusReadsLandOnTheirFirstFrameExactly) {
  for (const char* name : {"stereo.flac", "mono.flac", "six.flac", "stereo.opus", "mono.opus"}) {
    SCOPED_TRACE(name);
    const bool opus = std::string(name).ends_with(".opus");
    for (int32_t memoryFlag : {0, 1}) {
      SoundObject sound;
      ASSERT_TRUE(OpenSound(sound, Path(name).c_str(), memoryFlag, CountingCallbacks()));
      const uint32_t frames = sound.GetLength();
      for (uint32_t outChannels : {1u, 2u}) {
        const std::vector<int16_t> reference = Reference(name, static_cast<int>(outChannels));
        std::mt19937 random(77 + outChannels + memoryFlag);
        for (int i = 0; i < 16; ++i) {
          const uint32_t first = random() % frames;
          const uint32_t count = 1 + random() % 6000;
          const auto got = ReadFrames(sound, first, count, outChannels);
          const auto expected = Slice(reference, first, count, outChannels);
          ASSERT_EQ(got.size(), expected.size()) << "first " << first;
          // FLAC is lossless; an Opus decoder that starts over before the
          // frame asked for settles within its pre-roll but not to the bit.
          EXPECT_LE(MaxDifference(got, expected), opus ? 400 : 0) << "first " << first;
        }
      }
    }
  }
}

TEST_F(MediaDecodersTest, WmaPlaysInSequenceRestartsAtFrameZeroAndTakesTheLeftSampleForMono) {
  SoundObject sound;
  ASSERT_TRUE(OpenSound(sound, Path("stereo.wma").c_str(), 0, DefaultCallbacks()));
  const auto stereo = Reference("stereo.wma", 2);
  const auto left = Reference("stereo.wma", 1, true);
  // Any first frame but 0 continues where the stream stands.
  EXPECT_LE(MaxDifference(ReadFrames(sound, 0, 1000, 2), Slice(stereo, 0, 1000, 2)), 1);
  EXPECT_LE(MaxDifference(ReadFrames(sound, 50000, 1000, 2), Slice(stereo, 1000, 1000, 2)), 1);
  EXPECT_LE(MaxDifference(ReadFrames(sound, 7, 500, 1), Slice(left, 2000, 500, 1)), 1);
  // Frame 0 starts over, for mono reads as for stereo ones.
  EXPECT_LE(MaxDifference(ReadFrames(sound, 0, 800, 1), Slice(left, 0, 800, 1)), 1);
  EXPECT_LE(MaxDifference(ReadFrames(sound, 0, 800, 2), Slice(stereo, 0, 800, 2)), 1);
  // Past the end: silence, and a result of 0.
  std::vector<int16_t> rest(2 * 200000, 0x5555);
  const uint32_t bytes = sound.ReadStereo(rest.data(), 1, 200000);
  EXPECT_LT(bytes, 200000u * 4);
  EXPECT_TRUE(std::all_of(rest.begin() + bytes / 2, rest.end(), [](int16_t s) { return s == 0; }));
  EXPECT_EQ(sound.ReadStereo(rest.data(), 1, 100), 0u);
}

TEST_F(MediaDecodersTest, WmaFilesAreOpenedByNameEvenWithCustomCallbacks) {
  for (int32_t memoryFlag : {0, 1}) {
    ResetRecord();
    {
      SoundObject sound;
      ASSERT_TRUE(OpenSound(sound, Path("stereo.wma").c_str(), memoryFlag, CountingCallbacks()));
      // The callbacks' file is closed at load; the stream reads on by name.
      EXPECT_EQ(Record().Opens, Record().Closes);
      const int readsAtLoad = Record().Reads;
      EXPECT_EQ(ReadFrames(sound, 0, 4410, 2).size(), 4410u * 2);
      EXPECT_EQ(Record().Reads, readsAtLoad);
    }
    EXPECT_EQ(Record().Allocations, Record().Frees);
  }
}

TEST_F(MediaDecodersTest, DetectionSendsEachFileToItsDecoderAndNeverTakesOggOrFlacForMpeg) {
  TempDir dir;
  const auto opus = ReadWholeFile(Path("stereo.opus"));
  const auto flac = ReadWholeFile(Path("stereo.flac"));
  ASSERT_TRUE(RunQuietly(Ffmpeg(TestSignal(2, 44100, 0.5) + " -c:a libvorbis \"" + dir.PathOf("v.ogg") + "\"")));
  const auto vorbis = ReadWholeFile(dir.PathOf("v.ogg"));
  struct Case {
    const char* what;
    std::string name;
    std::vector<uint8_t> bytes;
    const char* formatName;  // null: the load fails
  } cases[] = {
      {"Opus, which once loaded as MPEG audio", "music.opus", opus, "Ogg Opus"},
      {"Opus under another name", "music.bin", opus, "Ogg Opus"},
      {"FLAC", "music.flac", flac, "FLAC"},
      // FFmpeg reads whatever it knows behind a "wma" name.
      {"Ogg Vorbis named wma goes to the media stream", "music.wma", vorbis, "Media stream"},
      {"Ogg Vorbis named WMA: not a media-stream name", "music.WMA", vorbis, "Ogg Vorbis"},
      {"FLAC named wmaX goes to the media stream, which reads it too", "music.wmaX", flac, "Media stream"},
      {"garbage named wma: the media stream is its only attempt", "clip.wma", Bytes(5000, 0x5A), nullptr},
      {"MPEG-looking bytes named wma are not tried as MPEG", "clip.wma",
       Join({Bytes{0xFF, 0xFB, 0x90, 0x00}, Bytes(5000, 0)}), nullptr},
      {"OggS then garbage", "x.ogg", Join({Text("OggS"), Bytes(20000, 0xFF)}), nullptr},
      {"fLaC then garbage", "x.flac", Join({Text("fLaC"), Bytes(20000, 0xFF)}), nullptr},
      {"OpusHead page cut short", "x.opus", Prefix(opus, 40), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.Write(c.name, c.bytes);
    SoundObject sound;
    ASSERT_EQ(OpenSound(sound, path.c_str(), 1, DefaultCallbacks()), c.formatName != nullptr);
    if (c.formatName != nullptr) {
      EXPECT_STREQ(sound.GetFormatName(), c.formatName);
    }
  }
}

// Damaged files fail cleanly, and quietly: FFmpeg's complaints about them
// never reach the game's terminal.
TEST_F(MediaDecodersTest, DamagedFilesFailTheLoadOrDecodeToTheEndCleanly) {
  TempDir dir;
  std::fflush(stderr);
  const int savedStderr = dup(STDERR_FILENO);
  const std::string stderrPath = dir.PathOf("stderr.txt");
  const int capture = open(stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(capture, 0);
  dup2(capture, STDERR_FILENO);
  close(capture);
  std::mt19937 random(5);
  for (const char* name : {"stereo.wma", "stereo.flac", "stereo.opus", "six.flac"}) {
    const auto good = ReadWholeFile(Path(name));
    std::vector<std::vector<uint8_t>> damaged;
    for (size_t length : {3, 20, 100, 700, 5000}) damaged.push_back(Prefix(good, length));
    damaged.push_back(Prefix(good, good.size() / 2));
    for (int i = 0; i < 12; ++i) {
      auto file = good;
      const size_t at = i < 4 ? random() % std::min<size_t>(file.size(), 600) : random() % file.size();
      for (size_t j = at; j < std::min(file.size(), at + 1 + random() % 48); ++j) {
        file[j] = static_cast<uint8_t>(random());
      }
      damaged.push_back(file);
    }
    const std::string extension = std::string(name).substr(std::string(name).find('.'));
    for (size_t i = 0; i < damaged.size(); ++i) {
      SCOPED_TRACE(std::string(name) + ", damaged file " + std::to_string(i));
      const std::string path = dir.Write("damaged" + extension, damaged[i]);
      SoundObject sound;
      if (!OpenSound(sound, path.c_str(), static_cast<int32_t>(i % 2), DefaultCallbacks())) continue;
      const uint32_t frames = sound.GetLength();
      ASSERT_LT(frames, 60u * 48000);
      std::vector<int16_t> piece(9600 * 2);
      uint32_t first = 0;
      for (int reads = 0; reads < 200; ++reads, first += 9600) {
        if (sound.ReadStereo(piece.data(), first, 9600) == 0) break;
        sound.ReadMono(piece.data(), first / 3, 100);
      }
    }
  }
  std::fflush(stderr);
  dup2(savedStderr, STDERR_FILENO);
  close(savedStderr);
  const auto written = ReadWholeFile(stderrPath);
  EXPECT_TRUE(written.empty()) << std::string(written.begin(), written.begin() + std::min<size_t>(written.size(), 300));
}

TEST_F(MediaDecodersTest, WithoutFfmpegItsFormatsFailToLoadAndOthersStillLoad) {
  TempDir dir;
  ASSERT_TRUE(RunQuietly(Ffmpeg(TestSignal(2, 44100, 0.5) + " -c:a libvorbis \"" + dir.PathOf("v.ogg") + "\"")));
  SetFfmpegUnavailableForTests(true);
  for (const Encoding& e : kEncodings) {
    SCOPED_TRACE(e.name);
    for (int32_t memoryFlag : {0, 1}) {
      SoundObject sound;
      EXPECT_FALSE(OpenSound(sound, Path(e.name).c_str(), memoryFlag, DefaultCallbacks()));
    }
  }
  // Ogg Vorbis has its own decoder.
  SoundObject vorbis;
  EXPECT_TRUE(OpenSound(vorbis, dir.PathOf("v.ogg").c_str(), 0, DefaultCallbacks()));
  SetFfmpegUnavailableForTests(false);
  for (const Encoding& e : kEncodings) {
    SCOPED_TRACE(e.name);
    SoundObject sound;
    ASSERT_TRUE(OpenSound(sound, Path(e.name).c_str(), 0, DefaultCallbacks()));
    EXPECT_STREQ(sound.GetFormatName(), e.formatName);
  }
}

}  // namespace
}  // namespace tavrik::source
