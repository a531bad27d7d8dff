#include "source/vorbis/ogg_vorbis_decoder.h"

#include <gtest/gtest.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "detection/format_detection.h"
#include "encoded_files.h"
#include "source/sound_object.h"
#include "test_files.h"
#include "wave_bytes.h"

// libvorbisfile 1.3.7 loses 8 bytes (a serial number list) when it refuses
// some damaged chained files at open; the damaged-file test meets one. Ours
// to report, not to fix.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() { return "leak:libvorbisfile.so\n"; }

namespace tavrik::source {
namespace {

using namespace tavrik::test;

// What libvorbisfile itself delivers when read from start to end, link by
// link: the reference every read is held to.
struct Reference {
  struct Link {
    uint32_t Channels = 0;
    std::vector<int16_t> Samples;  // interleaved, the link's own layout
  };
  std::vector<Link> Links;
  long SamplesPerSec = 0;

  uint32_t Frames() const {
    uint32_t frames = 0;
    for (const Link& link : Links) frames += static_cast<uint32_t>(link.Samples.size() / link.Channels);
    return frames;
  }
};

Reference DecodeSequentially(const std::string& path) {
  Reference reference;
  OggVorbis_File file;
  EXPECT_EQ(ov_fopen(path.c_str(), &file), 0) << path;
  reference.SamplesPerSec = ov_info(&file, 0)->rate;
  // Read straight after opening, libvorbisfile 1.3.7 skips the whole first
  // link of some chained files (a short mono link before a stereo one); a
  // seek to the start first makes it deliver every link.
  EXPECT_EQ(ov_pcm_seek(&file, 0), 0);
  char buffer[4096];
  int lastLink = -1;
  for (;;) {
    int link = 0;
    const long got = ov_read(&file, buffer, sizeof buffer, 0, 2, 1, &link);
    if (got == OV_HOLE) continue;
    if (got <= 0) break;
    if (link != lastLink) {
      reference.Links.push_back({static_cast<uint32_t>(ov_info(&file, link)->channels), {}});
      lastLink = link;
    }
    auto& samples = reference.Links.back().Samples;
    const auto* words = reinterpret_cast<const int16_t*>(buffer);
    samples.insert(samples.end(), words, words + got / 2);
  }
  ov_clear(&file);
  return reference;
}

int16_t Average(int32_t left, int32_t right) { return static_cast<int16_t>((left + right) >> 1); }

// The usual 5.1 downmix, each side scaled to unity: front, centre and
// surround at 1, -3 dB, -3 dB; LFE dropped. Vorbis order: FL C FR SL SR LFE.
void DownmixSixChannels(const int16_t* f, double& left, double& right) {
  const double c = 0.70710678, sum = 1 + c + c;
  left = (f[0] + c * f[1] + c * f[3]) / sum;
  right = (f[2] + c * f[1] + c * f[4]) / sum;
}

// The expected output for the whole sound in the layout asked for, each
// link converted to the first link's layout first.
std::vector<int16_t> Expected(const Reference& reference, uint32_t outChannels) {
  const uint32_t firstChannels = reference.Links.front().Channels;
  const uint32_t soundChannels = firstChannels == 1 ? 1 : 2;
  std::vector<int16_t> expected;
  for (const Reference::Link& link : reference.Links) {
    for (size_t i = 0; i + link.Channels <= link.Samples.size(); i += link.Channels) {
      const int16_t* frame = &link.Samples[i];
      int16_t left, right;
      if (link.Channels == 1) {
        left = right = frame[0];
      } else if (link.Channels == 2) {
        left = frame[0], right = frame[1];
      } else {
        double l, r;
        DownmixSixChannels(frame, l, r);
        left = static_cast<int16_t>(std::lround(l)), right = static_cast<int16_t>(std::lround(r));
      }
      if (soundChannels == 1 && link.Channels != 1) left = right = Average(left, right);
      if (outChannels == 1) {
        expected.push_back(soundChannels == 1 ? left : Average(left, right));
      } else {
        expected.push_back(left);
        expected.push_back(right);
      }
    }
  }
  return expected;
}

// Ogg's page checksum: CRC-32 with polynomial 0x04C11DB7, not reflected, from 0.
uint32_t OggCrc(const uint8_t* data, size_t size) {
  uint32_t crc = 0;
  for (size_t i = 0; i < size; ++i) {
    crc ^= uint32_t{data[i]} << 24;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
  }
  return crc;
}

// The file with its comment and setup headers on one page with the first
// audio packets (that page's granule position and all), as some encoders
// wrote them: later pages are renumbered and every checksum made anew.
// libvorbisfile then delivers fewer frames than its length, and reports
// positions off from what it delivered.
Bytes WithHeadersSharingAPageWithAudio(const Bytes& file) {
  std::vector<Bytes> pages;
  for (size_t at = 0; at + 27 <= file.size();) {
    const size_t segments = file[at + 26];
    size_t size = 27 + segments;
    for (size_t i = 0; i < segments; ++i) size += file[at + 27 + i];
    pages.emplace_back(file.begin() + at, file.begin() + at + size);
    at += size;
  }
  const Bytes& headers = pages.at(1);
  const Bytes& audio = pages.at(2);
  const size_t headerSegments = headers[26], audioSegments = audio[26];
  Bytes merged(audio.begin(), audio.begin() + 26);  // the audio page's granule position
  merged.push_back(static_cast<uint8_t>(headerSegments + audioSegments));
  merged.insert(merged.end(), headers.begin() + 27, headers.begin() + 27 + headerSegments);
  merged.insert(merged.end(), audio.begin() + 27, audio.begin() + 27 + audioSegments);
  merged.insert(merged.end(), headers.begin() + 27 + headerSegments, headers.end());
  merged.insert(merged.end(), audio.begin() + 27 + audioSegments, audio.end());
  EXPECT_LE(headerSegments + audioSegments, 255u);
  pages.erase(pages.begin() + 1, pages.begin() + 3);
  pages.insert(pages.begin() + 1, merged);
  Bytes out;
  for (uint32_t sequence = 0; sequence < pages.size(); ++sequence) {
    Bytes& page = pages[sequence];
    for (int i = 0; i < 4; ++i) page[18 + i] = static_cast<uint8_t>(sequence >> (8 * i));
    std::fill(page.begin() + 22, page.begin() + 26, 0);
    const uint32_t crc = OggCrc(page.data(), page.size());
    for (int i = 0; i < 4; ++i) page[22 + i] = static_cast<uint8_t>(crc >> (8 * i));
    out.insert(out.end(), page.begin(), page.end());
  }
  return out;
}

// Encoded once for the whole suite: they take a moment each.
class OggVorbisTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    ASSERT_TRUE(Encode("stereo.ogg", 2, 44100, 3.0, 4));
    ASSERT_TRUE(Encode("mono.ogg", 1, 22050, 2.0, 2));
    ASSERT_TRUE(Encode("mono44.ogg", 1, 44100, 0.7, 3));
    ASSERT_TRUE(Encode("six.ogg", 6, 48000, 1.5, 3));
    // Two logical streams one after the other: a chained file.
    for (const auto& [name, first, second] :
         {std::tuple{"stereo-then-mono.ogg", "stereo.ogg", "mono44.ogg"},
          std::tuple{"mono-then-stereo.ogg", "mono44.ogg", "stereo.ogg"}}) {
      auto a = ReadWholeFile(Path(first)), b = ReadWholeFile(Path(second));
      a.insert(a.end(), b.begin(), b.end());
      dir_->Write(name, a);
    }
    dir_->Write("headers-sharing-a-page.ogg", WithHeadersSharingAPageWithAudio(ReadWholeFile(Path("stereo.ogg"))));
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  static std::string Path(const std::string& name) { return dir_->PathOf(name); }

  static bool Encode(const std::string& name, int channels, int rate, double seconds, int quality,
                     int serialOffset = 0) {
    return RunQuietly(Ffmpeg(TestSignal(channels, rate, seconds) + " -c:a libvorbis -q:a " +
                             std::to_string(quality) + " -serial_offset " + std::to_string(serialOffset) +
                             " \"" + Path(name) + "\""));
  }

  static TempDir* dir_;
};

TempDir* OggVorbisTest::dir_ = nullptr;

// Reads [first, first + count) in the given layout through the sound object.
std::vector<int16_t> ReadFrames(SoundObject& sound, uint32_t first, uint32_t count, uint32_t outChannels,
                                uint32_t* bytesReturned = nullptr) {
  std::vector<int16_t> out(size_t{count} * outChannels, 0x5555);
  const uint32_t bytes =
      outChannels == 1 ? sound.ReadMono(out.data(), first, count) : sound.ReadStereo(out.data(), first, count);
  if (bytesReturned) *bytesReturned = bytes;
  out.resize(bytes / 2);
  return out;
}

std::vector<int16_t> Slice(const std::vector<int16_t>& all, uint32_t first, uint32_t count, uint32_t channels) {
  const size_t begin = std::min(all.size(), size_t{first} * channels);
  const size_t end = std::min(all.size(), size_t{first + count} * channels);
  return std::vector<int16_t>(all.begin() + begin, all.begin() + end);
}

void ExpectSamplesNear(const std::vector<int16_t>& got, const std::vector<int16_t>& expected, int tolerance) {
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i) {
    ASSERT_LE(std::abs(got[i] - expected[i]), tolerance) << "sample " << i;
  }
}

TEST_F(OggVorbisTest, ReadsMatchLibvorbisfileFromRandomStartsAndInStreamingPieces) {
  for (const char* name : {"stereo.ogg", "mono.ogg", "stereo-then-mono.ogg", "mono-then-stereo.ogg", "six.ogg"}) {
    const Reference reference = DecodeSequentially(Path(name));
    const uint32_t frames = reference.Frames();
    // Mixed-down samples may round the other way than the test's own mix.
    const int tolerance = reference.Links.front().Channels > 2 ? 1 : 0;
    for (int32_t memoryFlag : {0, 1}) {
      SCOPED_TRACE(std::string(name) + (memoryFlag ? ", memory mode" : ", file mode"));
      SoundObject sound;
      ASSERT_TRUE(OpenSound(sound, Path(name).c_str(), memoryFlag, DefaultCallbacks()));
      EXPECT_STREQ(sound.GetFormatName(), "Ogg Vorbis");
      const PcmFormat& format = *sound.GetFormat();
      EXPECT_EQ(format.nChannels, reference.Links.front().Channels == 1 ? 1 : 2);
      EXPECT_EQ(format.nSamplesPerSec, uint32_t(reference.SamplesPerSec));
      EXPECT_EQ(format.wBitsPerSample, 16);
      EXPECT_EQ(sound.GetLength(), frames);
      EXPECT_EQ(sound.GetStereoBytes(), 4 * frames);

      for (uint32_t outChannels : {1u, 2u}) {
        SCOPED_TRACE(outChannels == 1 ? "mono reads" : "stereo reads");
        const std::vector<int16_t> expected = Expected(reference, outChannels);
        // Seeded random starts anywhere, the last ones running over the end.
        std::mt19937 random(1234 + outChannels);
        for (int i = 0; i < 24; ++i) {
          const uint32_t first = random() % frames;
          const uint32_t count = 1 + random() % (i < 20 ? 9000 : frames);
          uint32_t bytes = 0;
          const auto got = ReadFrames(sound, first, count, outChannels, &bytes);
          const uint32_t available = std::min(count, frames - first);
          EXPECT_EQ(bytes, available * outChannels * 2) << "first " << first << " count " << count;
          ExpectSamplesNear(got, Slice(expected, first, available, outChannels), tolerance);
        }
        // 200 ms pieces from the start, as a streamed voice refills.
        const uint32_t piece = format.nSamplesPerSec / 5;
        std::vector<int16_t> streamed;
        for (uint32_t first = 0; first < frames; first += piece) {
          const auto got = ReadFrames(sound, first, std::min(piece, frames - first), outChannels);
          streamed.insert(streamed.end(), got.begin(), got.end());
        }
        ExpectSamplesNear(streamed, expected, tolerance);
        // At the end nothing is left to read.
        EXPECT_TRUE(ReadFrames(sound, frames, 100, outChannels).empty());
      }
    }
  }
}

TEST_F(OggVorbisTest, StreamingFromAFreshLoadDeliversEveryLinkAndSeeksOnlyOnce) {
  // Headers on a page with audio make libvorbisfile report positions off
  // from what it delivered (a seek there would replay and skip audio), and
  // deliver less than the length: the rest plays as silence.
  for (const char* name : {"stereo.ogg", "mono-then-stereo.ogg", "headers-sharing-a-page.ogg"}) {
    SCOPED_TRACE(name);
    std::vector<int16_t> expected = Expected(DecodeSequentially(Path(name)), 2);
    ResetRecord();
    SoundObject sound;
    ASSERT_TRUE(OpenSound(sound, Path(name).c_str(), 0, CountingCallbacks()));
    const uint32_t frames = sound.GetLength();
    ASSERT_GE(size_t{frames} * 2, expected.size());
    expected.resize(size_t{frames} * 2, 0);
    // The first read of a fresh sound positions the stream; every later
    // piece follows the last one and must not seek again.
    std::vector<int16_t> streamed = ReadFrames(sound, 0, 8820, 2);
    const int seeksAfterFirstRead = Record().Seeks;
    for (uint32_t first = 8820; first < frames; first += 8820) {
      const auto piece = ReadFrames(sound, first, std::min(8820u, frames - first), 2);
      streamed.insert(streamed.end(), piece.begin(), piece.end());
    }
    EXPECT_EQ(Record().Seeks, seeksAfterFirstRead);
    EXPECT_EQ(streamed, expected);
    // A jump backwards seeks (a file this small may be served from what was
    // read already), and still delivers the right frames.
    EXPECT_EQ(ReadFrames(sound, 100, 50, 2), Slice(expected, 100, 50, 2));
    if (std::string(name) != "headers-sharing-a-page.ogg") {
      EXPECT_GT(Record().Seeks, seeksAfterFirstRead);
    }
  }
}

TEST_F(OggVorbisTest, MonoAndStereoConversionsFollowTheEdgeCases) {
  SoundObject mono, stereo;
  ASSERT_TRUE(OpenSound(mono, Path("mono.ogg").c_str(), 1, DefaultCallbacks()));
  ASSERT_TRUE(OpenSound(stereo, Path("stereo.ogg").c_str(), 1, DefaultCallbacks()));
  // A mono file read as stereo: 1000 frames are 4000 bytes, both sides equal.
  std::vector<int16_t> out(2000);
  ASSERT_EQ(mono.ReadStereo(out.data(), 500, 1000), 4000u);
  const auto monoReference = DecodeSequentially(Path("mono.ogg")).Links[0].Samples;
  for (uint32_t i = 0; i < 1000; ++i) {
    ASSERT_EQ(out[2 * i], out[2 * i + 1]);
    ASSERT_EQ(out[2 * i], monoReference[500 + i]);
  }
  // A stereo file read as mono averages with an arithmetic shift, so that
  // negative odd sums round down: (-1000, -1001) gives -1001.
  const auto stereoReference = DecodeSequentially(Path("stereo.ogg")).Links[0].Samples;
  ASSERT_EQ(stereo.ReadMono(out.data(), 700, 1000), 2000u);
  int negativeOddSums = 0;
  for (uint32_t i = 0; i < 1000; ++i) {
    const int32_t sum = stereoReference[2 * (700 + i)] + stereoReference[2 * (700 + i) + 1];
    if (sum < 0 && sum % 2 != 0) ++negativeOddSums;
    ASSERT_EQ(out[i], static_cast<int16_t>(std::floor(sum / 2.0)));
  }
  EXPECT_GT(negativeOddSums, 0);
}

TEST_F(OggVorbisTest, SixChannelsMixDownToStereoWithoutLeakingOrClipping) {
  // One tone per speaker, so the mix shows which side each channel reaches:
  // front left only on the left, centre on both, LFE nowhere.
  struct Case {
    const char* what;
    const char* expressions;  // FL|FR|FC|LFE|BL|BR as ffmpeg orders 5.1
    bool left, right;
  } cases[] = {
      {"front left", "0.9*sin(440*2*PI*t)|0|0|0|0|0", true, false},
      {"front right", "0|0.9*sin(440*2*PI*t)|0|0|0|0", false, true},
      {"centre", "0|0|0.9*sin(440*2*PI*t)|0|0|0", true, true},
      {"LFE", "0|0|0|0.9*sin(60*2*PI*t)|0|0", false, false},
      {"back right", "0|0|0|0|0|0.9*sin(440*2*PI*t)", false, true},
      {"every speaker at 0.6", "0.6|0.6|0.6|0.6|0.6|0.6", true, true},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.PathOf("tone.ogg");
    ASSERT_TRUE(RunQuietly(Ffmpeg(std::string("-f lavfi -i \"aevalsrc=") + c.expressions +
                                  ":s=48000:d=0.5:c=5.1\" -c:a libvorbis -q:a 5 \"" + path + "\"")));
    SoundObject sound;
    ASSERT_TRUE(OpenSound(sound, path.c_str(), 1, DefaultCallbacks()));
    ASSERT_EQ(sound.GetFormat()->nChannels, 2);
    const uint32_t frames = sound.GetLength();
    const auto out = ReadFrames(sound, 0, frames, 2);
    ASSERT_EQ(out.size(), size_t{frames} * 2);
    int peakLeft = 0, peakRight = 0;
    for (uint32_t i = 2000; i < frames - 2000; ++i) {
      peakLeft = std::max(peakLeft, std::abs(int{out[2 * i]}));
      peakRight = std::max(peakRight, std::abs(int{out[2 * i + 1]}));
    }
    EXPECT_EQ(peakLeft > 1500, c.left) << "left peak " << peakLeft;
    EXPECT_EQ(peakRight > 1500, c.right) << "right peak " << peakRight;
    // Speakers that would sum to 1.45 x full scale on each side stay at
    // their own level: the weights are scaled, nothing clips.
    EXPECT_LT(std::max(peakLeft, peakRight), 0.7 * 32768);
  }
}

TEST_F(OggVorbisTest, FilesOfEveryLengthAndBitrateLoadAsOggVorbisNotMpeg) {
  TempDir dir;
  struct Case {
    double seconds;
    int quality;  // -1 is about 45 kbit/s stereo, 10 about 500
    int channels;
  } cases[] = {{0.02, -1, 1}, {0.02, 10, 2}, {0.37, -1, 2}, {0.37, 4, 1},
               {2.3, -1, 2},  {2.3, 4, 1},   {2.3, 10, 2},  {1.0, 6, 2}};
  for (const Case& c : cases) {
    const std::string name = "q" + std::to_string(c.quality) + "-" + std::to_string(c.channels) + "ch-" +
                             std::to_string(c.seconds) + "s.ogg";
    SCOPED_TRACE(name);
    ASSERT_TRUE(RunQuietly(Ffmpeg(TestSignal(c.channels, 32000, c.seconds) + " -c:a libvorbis -q:a " +
                                  std::to_string(c.quality) + " \"" + dir.PathOf(name) + "\"")));
    SoundObject sound;
    ASSERT_TRUE(OpenSound(sound, dir.PathOf(name).c_str(), 0, DefaultCallbacks()));
    EXPECT_STREQ(sound.GetFormatName(), "Ogg Vorbis");
    EXPECT_EQ(sound.GetLength(), static_cast<uint32_t>(std::lround(c.seconds * 32000)));
  }
}

// Vorbis in a WAVE file, as the Vorbis ACM codec writes it: a format tag of
// its own (mono and stereo here under two of its tags), extra format bytes, a
// "fact" chunk, the Ogg stream as the data chunk and a chunk after it. It
// plays as the stream it holds; one whose data holds no Ogg stream is refused,
// never taken for MPEG audio.
TEST_F(OggVorbisTest, VorbisInAWaveFilePlaysAsTheOggStreamItHolds) {
  TempDir dir;
  for (const auto& [name, tag] : {std::pair{"mono.ogg", 0x674F}, std::pair{"stereo.ogg", 0x6771}}) {
    SCOPED_TRACE(name);
    const Reference reference = DecodeSequentially(Path(name));
    const uint32_t channels = reference.Links.front().Channels;
    const Bytes fmt = Join({FmtBody(uint16_t(tag), uint16_t(channels), uint32_t(reference.SamplesPerSec), 16, 1),
                            Le16(8), Bytes(8, 0x20)});
    const std::string path =
        dir.Write("wrapped.wav", Riff({Chunk("fmt ", fmt), Chunk("fact", Le32(reference.Frames())),
                                       Chunk("data", ReadWholeFile(Path(name))), Chunk("LIST", Text("INFOjunk"))}));
    for (int32_t memoryFlag : {0, 1}) {
      SoundObject sound;
      ASSERT_TRUE(OpenSound(sound, path.c_str(), memoryFlag, DefaultCallbacks()));
      EXPECT_STREQ(sound.GetFormatName(), "Ogg Vorbis");
      ASSERT_EQ(sound.GetLength(), reference.Frames());
      EXPECT_EQ(ReadFrames(sound, 0, reference.Frames(), channels), reference.Links.front().Samples);
    }
  }
  const std::string notOgg = dir.Write(
      "not-ogg.wav", Riff({Chunk("fmt ", FmtBody(0x674F, 2, 44100, 16, 1)), Chunk("data", Bytes(4000, 0xFF))}));
  SoundObject sound;
  EXPECT_FALSE(OpenSound(sound, notOgg.c_str(), 0, DefaultCallbacks()));
}

TEST_F(OggVorbisTest, DamagedFilesFailTheLoadOrDecodeToTheEndCleanly) {
  const std::vector<uint8_t> good = ReadWholeFile(Path("stereo-then-mono.ogg"));
  std::vector<std::vector<uint8_t>> damaged;
  for (size_t length : {4, 27, 58, 200, 3000, 4500, 9000}) damaged.push_back(Prefix(good, length));
  damaged.push_back(Prefix(good, good.size() - 1));
  std::mt19937 random(99);
  for (int i = 0; i < 24; ++i) {
    std::vector<uint8_t> file = good;
    // A run of random bytes somewhere, headers included for the first few.
    const size_t at = i < 6 ? random() % 4000 : random() % file.size();
    const size_t length = 1 + random() % 64;
    for (size_t j = at; j < std::min(file.size(), at + length); ++j) file[j] = static_cast<uint8_t>(random());
    damaged.push_back(file);
  }
  damaged.push_back(Join({Text("OggS"), Bytes(5000, 0xFF)}));
  TempDir dir;
  for (size_t i = 0; i < damaged.size(); ++i) {
    SCOPED_TRACE("damaged file " + std::to_string(i));
    const std::string path = dir.Write("damaged.ogg", damaged[i]);
    SoundObject sound;
    if (!OpenSound(sound, path.c_str(), static_cast<int32_t>(i % 2), DefaultCallbacks())) continue;
    const uint32_t frames = sound.GetLength();
    ASSERT_LT(frames, 10u * 48000);
    std::vector<int16_t> piece(8820 * 2);
    for (uint32_t first = 0; first < frames; first += 8820) {
      ASSERT_LE(sound.ReadStereo(piece.data(), first, 8820), 8820u * 4);
      sound.ReadMono(piece.data(), frames - 1 - first, 100);
    }
  }
}

}  // namespace
}  // namespace tavrik::source
