// Streams made here by lame and twolame from signals sox makes, decoded by
// this decoder and by the mpg123 command, and by tavrik-decode from several
// start frames.
// mpg123 rounds where this decoder truncates, so about half the samples
// differ by one; more than that points at a fault.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "decode_support.h"
#include "stream_builder.h"

namespace tavrik::mpeg {
namespace {

using namespace test;

struct Encoding {
  const char* name;
  const char* command;  // {in} and {out} are replaced; run in the work directory
  const char* input;    // sox effects that make the encoder's input from the source signal
  double maxRms;
  int maxDifference;
};

// lame -t writes no info frame; lame's default writes one, which mpg123
// leaves out and this decoder plays as a silent frame.
const Encoding kEncodings[] = {
    {"mpeg1-joint-ms-128k", "lame --quiet -m j -b 128 -t {in} {out}.mp3", "rate 44100", 0.75, 2},
    {"mpeg1-stereo-crc-192k", "lame --quiet -m s -b 192 -p -t {in} {out}.mp3", "rate 48000", 0.75, 2},
    {"mpeg1-mono-64k", "lame --quiet -m m -b 64 -t {in} {out}.mp3", "rate 32000 remix -", 0.75, 2},
    {"mpeg1-vbr-xing", "lame --quiet -V 2 {in} {out}.mp3", "rate 44100", 0.75, 2},
    {"mpeg2-joint-64k", "lame --quiet -m j -b 64 -t {in} {out}.mp3", "rate 22050", 0.75, 2},
    {"mpeg2-mono-32k", "lame --quiet -m m -b 32 -t {in} {out}.mp3", "rate 16000 remix -", 0.75, 2},
    {"mpeg2-stereo-crc-96k", "lame --quiet -m s -b 96 -p -t {in} {out}.mp3", "rate 24000", 0.75, 2},
    {"mpeg25-joint-32k", "lame --quiet -m j -b 32 -t {in} {out}.mp3", "rate 11025", 0.75, 2},
    {"mpeg25-mono-16k", "lame --quiet -m m -b 16 -t {in} {out}.mp3", "rate 8000 remix -", 0.75, 2},
    {"mpeg25-mono-vbr", "lame --quiet -V 5 {in} {out}.mp3", "rate 12000 remix -", 0.75, 2},
    {"layer2-stereo-192k-padded", "twolame --quiet -d -m s -b 192 {in} {out}.mp2", "rate 44100", 0.75, 2},
    {"layer2-joint-128k-32khz", "twolame --quiet -m j -b 128 {in} {out}.mp2", "rate 32000", 0.75, 2},
    {"layer2-stereo-64k-table-c", "twolame --quiet -m s -b 64 {in} {out}.mp2", "rate 44100", 0.75, 2},
    {"layer2-mono-48k-table-d", "twolame --quiet -m m -b 48 {in} {out}.mp2", "rate 32000 remix -", 0.75, 2},
    {"layer2-mono-64k-48khz", "twolame --quiet -m m -b 64 {in} {out}.mp2", "rate 48000 remix -", 0.75, 2},
    {"layer2-crc-384k", "twolame --quiet -p -m s -b 384 {in} {out}.mp2", "rate 48000", 0.75, 2},
    {"layer2-mpeg2-96k", "twolame --quiet -m j -b 96 {in} {out}.mp2", "rate 22050", 0.75, 2},
};

void PrintTo(const Encoding& encoding, std::ostream* out) { *out << encoding.name; }

std::string Replace(std::string text, const std::string& key, const std::string& value) {
  for (size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), value);
  return text;
}

bool RunCommand(const std::string& command) { return std::system((command + " 2>/dev/null").c_str()) == 0; }

class EncodedStreams : public ::testing::Test {
 public:
  // The source signal: plucked strings (sharp attacks, for short blocks)
  // over a quiet sweep, stereo, 48 kHz.
  static void SetUpTestSuite() {
    Dir = new TempDir;
    const std::string base = Dir->PathOf("base.wav");
    ASSERT_TRUE(RunCommand("sox -n -r 48000 -c 2 -b 16 " + Dir->PathOf("pluck.wav") +
                    " synth 0.25 pluck C3 pluck E4 repeat 11"));
    ASSERT_TRUE(RunCommand("sox -n -r 48000 -c 2 -b 16 " + Dir->PathOf("sweep.wav") + " synth 3 sine 50-16000 sine 16000-50 vol 0.3"));
    ASSERT_TRUE(RunCommand("sox -m " + Dir->PathOf("pluck.wav") + " " + Dir->PathOf("sweep.wav") + " " + base + " vol 0.6"));
  }
  static void TearDownTestSuite() {
    delete Dir;
    Dir = nullptr;
  }

 protected:
  // Makes the input and encodes it, returning the path of the stream made.
  static std::string Encode(const Encoding& encoding) {
    const std::string out = Dir->PathOf(encoding.name);
    const std::string input = out + "-input.wav";
    EXPECT_TRUE(RunCommand("sox " + Dir->PathOf("base.wav") + " " + input + " " + encoding.input));
    const std::string command = Replace(Replace(encoding.command, "{in}", input), "{out}", out);
    EXPECT_TRUE(RunCommand(command)) << command;
    return out + (std::string(encoding.command).find(".mp2") != std::string::npos ? ".mp2" : ".mp3");
  }

  static TempDir* Dir;
};
TempDir* EncodedStreams::Dir = nullptr;

class PeerComparisonTest : public EncodedStreams, public ::testing::WithParamInterface<Encoding> {};

TEST_P(PeerComparisonTest, MatchesMpg123) {
  const Encoding& encoding = GetParam();
  const std::string stream = Encode(encoding);
  const std::string rawPath = stream + ".raw";
  ASSERT_TRUE(RunCommand("mpg123 -q --no-gapless -e s16 -s " + stream + " > " + rawPath));
  const std::vector<int16_t> reference = ReadPcmFile(rawPath);

  OpenedStream opened = OpenMpeg(stream);
  ASSERT_TRUE(opened.success);
  const uint32_t channels = opened.format.nChannels;
  const std::vector<int16_t> ours = DecodeAll(*opened.decoder, channels);
  ASSERT_GT(reference.size(), 10000u);

  // An info frame is one silent frame more in our output.
  const uint32_t spf = SamplesPerFrame(opened.decoder->GetStreamInfo().Header);
  const size_t offset = opened.decoder->GetStreamInfo().HasInfoFrame ? spf : 0;
  const size_t count = std::min(ours.size() - offset * channels, reference.size());
  EXPECT_GE(count + 2 * spf * channels, reference.size());
  const Difference difference = Compare(ours.data() + offset * channels, reference.data(), count);
  std::printf("%-28s %u Hz %u ch: RMS %.4f LSB, max %d, offset %zu, %zu samples\n", encoding.name,
              opened.format.nSamplesPerSec, channels, difference.rms, difference.max, offset, count);
  EXPECT_LE(difference.rms, encoding.maxRms);
  EXPECT_LE(difference.max, encoding.maxDifference);
}

INSTANTIATE_TEST_SUITE_P(Streams, PeerComparisonTest, ::testing::ValuesIn(kEncodings),
                         [](const ::testing::TestParamInfo<Encoding>& info) {
                           std::string name = info.param.name;
                           for (char& c : name) {
                             if (c == '-') c = '_';
                           }
                           return name;
                         });

std::vector<int16_t> WaveSamples(const std::string& path) {
  const std::vector<uint8_t> bytes = ReadFile(path);
  for (size_t at = 12; at + 8 <= bytes.size();) {
    const uint32_t size = bytes[at + 4] | bytes[at + 5] << 8 | bytes[at + 6] << 16 | uint32_t{bytes[at + 7]} << 24;
    if (std::equal(bytes.begin() + at, bytes.begin() + at + 4, "data")) {
      std::vector<int16_t> samples(std::min<size_t>(size, bytes.size() - at - 8) / 2);
      std::memcpy(samples.data(), bytes.data() + at + 8, samples.size() * 2);
      return samples;
    }
    at += 8 + size;
  }
  return {};
}

class DecodeToolTest : public EncodedStreams {};

TEST_F(DecodeToolTest, AnyStartFrameGivesTheSequentialSamples) {
  const Encoding mp3 = {"tool-mp3", "lame --quiet -m j -b 128 -t {in} {out}.mp3", "rate 44100", 0, 0};
  const Encoding mp2 = {"tool-mp2", "twolame --quiet -m j -b 160 {in} {out}.mp2", "rate 48000", 0, 0};
  const std::string mp3Path = Encode(mp3);
  const std::string mp2Path = Encode(mp2);
  // MP3 inside RIFF WAVE (format tag 0x55), the frames copied unchanged.
  const std::string wavePath = Dir->PathOf("tool-mp3-in.wav");
  ASSERT_TRUE(RunCommand("ffmpeg -loglevel quiet -y -i " + mp3Path + " -c:a copy " + wavePath));
  ASSERT_EQ(ReadFile(wavePath)[20], 0x55);

  struct Input {
    std::string path, sequentialFrom;
  };
  for (const Input& input : {Input{mp3Path, mp3Path}, Input{mp2Path, mp2Path}, Input{wavePath, mp3Path}}) {
    SCOPED_TRACE(input.path);
    OpenedStream opened = OpenMpeg(input.sequentialFrom);
    ASSERT_TRUE(opened.success);
    const std::vector<int16_t> sequential = DecodeAll(*opened.decoder, 2);
    for (uint32_t start : {0u, 1u, 1151u, 1152u, 3 * 1152u + 17, 50000u, 120001u}) {
      // File mode as streamed sounds read; memory mode for one start.
      const std::string mode = start == 50000u ? "--memory " : "";
      const uint32_t frameCount = 10000;
      const std::string out = Dir->PathOf("tool-out.wav");
      ASSERT_TRUE(RunCommand(std::string(TAVRIK_DECODE_TOOL) + " " + mode + "--start " + std::to_string(start) +
                             " --frames " + std::to_string(frameCount) + " " + input.path + " " + out + " > /dev/null"));
      const std::vector<int16_t> decoded = WaveSamples(out);
      ASSERT_EQ(decoded.size(), size_t{frameCount} * 2) << start;
      EXPECT_TRUE(std::equal(decoded.begin(), decoded.end(), sequential.begin() + size_t{start} * 2)) << start;
    }
  }
}

class InfoTagTest : public EncodedStreams {};

// A constant-bitrate stream whose first frame is a tag frame of a higher
// bitrate than the rest, as LAME writes at low bitrates: a 64 kbit/s "Info"
// frame from LAME in front of a 16 kbit/s stream, its counts set to that
// stream's. The length counts every frame (the tag frame plays as one silent
// frame) rather than going by the tag frame's bitrate; with a tag the reader
// does not know, it goes by the second frame's bitrate.
TEST_F(InfoTagTest, ConstantBitrateStreamsPlayToTheirEnd) {
  const Encoding tagSource = {"info-64k", "lame --quiet -m m -b 64 {in} {out}.mp3", "rate 16000 remix -", 0, 0};
  const Encoding body = {"cbr-16k", "lame --quiet -m m -b 16 -t {in} {out}.mp3", "rate 16000 remix -", 0, 0};
  const std::vector<uint8_t> tagFrameSource = ReadFile(Encode(tagSource));
  const std::string bodyPath = Encode(body);
  const std::vector<uint8_t> frames = ReadFile(bodyPath);
  ASSERT_TRUE(RunCommand("mpg123 -q --no-gapless -e s16 -s " + bodyPath + " > " + bodyPath + ".raw"));
  const std::vector<int16_t> reference = ReadPcmFile(bodyPath + ".raw");  // mono: one sample per frame
  ASSERT_EQ(reference.size() % 576, 0u);
  const uint32_t frameCount = static_cast<uint32_t>(reference.size() / 576);

  // MPEG-2 mono: 4 bytes of header, 9 of side information, then the tag.
  const size_t tagOffset = 13, tagFrameBytes = 72 * 64000 / 16000;
  ASSERT_TRUE(std::equal(tagFrameSource.begin() + tagOffset, tagFrameSource.begin() + tagOffset + 4, "Info"));
  std::vector<uint8_t> tagged(tagFrameSource.begin(), tagFrameSource.begin() + tagFrameBytes);
  PutBigEndian32(tagged, tagOffset + 8, frameCount);
  PutBigEndian32(tagged, tagOffset + 12, static_cast<uint32_t>(tagFrameBytes + frames.size()));
  tagged.insert(tagged.end(), frames.begin(), frames.end());
  std::vector<uint8_t> unknown = tagged;
  std::copy_n("Nope", 4, unknown.begin() + tagOffset);

  struct Case {
    const char* name;
    const std::vector<uint8_t>& bytes;
    uint32_t toleranceFrames;  // an estimate takes the large tag frame for four small ones
  };
  for (const Case& c : {Case{"info", tagged, 0}, Case{"unknown-tag", unknown, 4 * 576}}) {
    SCOPED_TRACE(c.name);
    OpenedStream opened = OpenMpeg(Dir->Write(std::string(c.name) + ".mp3", c.bytes));
    ASSERT_TRUE(opened.success);
    EXPECT_NEAR(opened.decoder->GetLength(), (frameCount + 1) * 576.0, c.toleranceFrames);
    const std::vector<int16_t> ours = DecodeAll(*opened.decoder, 1);
    ASSERT_GE(ours.size(), reference.size() + 576);
    EXPECT_LE(Compare(ours.data() + 576, reference.data(), reference.size()).max, 2);
  }
}

}  // namespace
}  // namespace tavrik::mpeg
