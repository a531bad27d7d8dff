// MPEG-2 and MPEG-2.5 Layer III streams built here, at every rate of the two,
// mono, stereo, M/S, intensity and intensity with M/S, decoded by this decoder
// and by the mpg123 command. The frames use
// every block type (mixed ones too), every scale factor partition row and
// spectral lines up to line 575, so that long band 21, short band 12 and
// subband 31 carry signal: encoders at these rates seldom put any there.
// mpg123 rounds where this decoder truncates: up to 2 LSB apart is a match.
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "decode_support.h"

namespace tavrik::mpeg {
namespace {

using namespace test;

class Bits {
 public:
  void Put(uint32_t value, uint32_t count) {
    for (uint32_t i = count; i-- > 0;) bits_.push_back((value >> i) & 1);
  }
  void Append(const Bits& other) { bits_.insert(bits_.end(), other.bits_.begin(), other.bits_.end()); }
  uint32_t Size() const { return static_cast<uint32_t>(bits_.size()); }
  // MSB first, zero-padded to byteCount.
  std::vector<uint8_t> Bytes(size_t byteCount) const {
    std::vector<uint8_t> bytes(byteCount, 0);
    for (size_t i = 0; i < bits_.size() && i / 8 < byteCount; ++i) {
      if (bits_[i]) bytes[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
    }
    return bytes;
  }

 private:
  std::vector<bool> bits_;
};

enum class Block { Long, Start, Short, Mixed, Stop };
enum class Mode { Mono, Stereo, MidSide, Intensity, IntensityMidSide };

struct Rate {
  uint32_t hz;
  uint8_t versionBits;  // header byte 1: 0xF3 MPEG-2, 0xE3 MPEG-2.5 (Layer III, no CRC)
  uint8_t rateIndex;
};

constexpr Rate kRates[] = {{22050, 0xF3, 0}, {24000, 0xF3, 1}, {16000, 0xF3, 2},
                           {11025, 0xE3, 0}, {12000, 0xE3, 1}, {8000, 0xE3, 2}};

// Scale factors per partition for long, short and mixed blocks, rows 0-2
// without intensity, 3-5 for the right channel of an intensity frame; short
// counts include the three windows.
constexpr uint32_t kPartitionCounts[6][3][4] = {
    {{6, 5, 5, 5}, {9, 9, 9, 9}, {6, 9, 9, 9}},       {{6, 5, 7, 3}, {9, 9, 12, 6}, {6, 9, 12, 6}},
    {{11, 10, 0, 0}, {18, 18, 0, 0}, {15, 18, 0, 0}}, {{7, 7, 7, 0}, {12, 12, 12, 0}, {6, 15, 12, 0}},
    {{6, 6, 6, 3}, {12, 9, 9, 6}, {6, 12, 9, 6}},     {{8, 8, 5, 0}, {15, 12, 9, 0}, {6, 18, 9, 0}},
};

class StreamMaker {
 public:
  StreamMaker(const Rate& rate, Mode mode, uint32_t seed) : rate_(rate), mode_(mode), random_(seed) {}

  std::vector<uint8_t> Make(uint32_t frameCount) {
    std::vector<uint8_t> stream;
    const Block cycle[] = {Block::Long, Block::Start, Block::Short, Block::Stop, Block::Long,
                           Block::Start, Block::Mixed, Block::Mixed, Block::Stop};
    const bool intensity = mode_ == Mode::Intensity || mode_ == Mode::IntensityMidSide;
    for (uint32_t f = 0; f < frameCount; ++f) {
      // mpg123 takes a mixed block's intensity positions from where MPEG-1
      // keeps them (eight long bands below the short ones, where these rates
      // have six): intensity frames use pure short blocks instead.
      const Block block = cycle[f % std::size(cycle)];
      const std::vector<uint8_t> frame = Frame(intensity && block == Block::Mixed ? Block::Short : block);
      stream.insert(stream.end(), frame.begin(), frame.end());
    }
    return stream;
  }

 private:
  uint32_t Random(uint32_t below) { return std::uniform_int_distribution<uint32_t>(0, below - 1)(random_); }

  std::vector<uint8_t> Frame(Block block) {
    const bool mono = mode_ == Mode::Mono;
    const bool intensity = mode_ == Mode::Intensity || mode_ == Mode::IntensityMidSide;
    const uint32_t channels = mono ? 1 : 2;
    const uint8_t modeBits = mono ? 3 : mode_ == Mode::Stereo ? 0 : 1;
    const uint8_t extension = mode_ == Mode::MidSide ? 2 : mode_ == Mode::Intensity ? 1
                              : mode_ == Mode::IntensityMidSide ? 3 : 0;
    // 160 kbit/s (index 14): room for a full spectrum of small values. Frames
    // are padded as a constant-bitrate encoder pads them.
    const double exactBytes = 72.0 * 160000 / rate_.hz;
    const bool padded = static_cast<uint32_t>((frameIndex_ + 1) * exactBytes) -
                            static_cast<uint32_t>(frameIndex_ * exactBytes) > static_cast<uint32_t>(exactBytes);
    ++frameIndex_;
    const uint32_t frameBytes = static_cast<uint32_t>(exactBytes) + (padded ? 1 : 0);
    const uint8_t header[4] = {0xFF, rate_.versionBits,
                               static_cast<uint8_t>(0xE0 | rate_.rateIndex << 2 | (padded ? 2 : 0)),
                               static_cast<uint8_t>(modeBits << 6 | extension << 4)};

    Bits side;
    side.Put(0, 8);  // main_data_begin: no reservoir
    side.Put(0, mono ? 1 : 2);
    Bits main;
    for (uint32_t ch = 0; ch < channels; ++ch) {
      const bool intensityRight = intensity && ch == 1;
      Bits part;
      const uint32_t compress = ScaleFactors(block, intensityRight, part);
      // The right channel of an intensity frame stops early: the bands above
      // take their sound from the left.
      const uint32_t lines = intensityRight ? 4 * Random(60) : 576;
      for (uint32_t line = 0; line < lines; line += 4) {
        const uint32_t pattern = Random(16) & Random(16);  // mostly zeros
        part.Put(15 - pattern, 4);                         // count-1 table B
        for (uint32_t bit = 8; bit != 0; bit >>= 1) {
          if (pattern & bit) part.Put(Random(2), 1);
        }
      }
      side.Put(part.Size(), 12);
      side.Put(0, 9);  // big_values: every line in the count-1 region
      side.Put(175 + Random(12), 8);
      side.Put(compress, 9);
      if (block == Block::Long) {
        side.Put(0, 1);
        side.Put(0, 15);  // table_select x 3
        side.Put(Random(16), 4);
        side.Put(Random(8), 3);
      } else {
        side.Put(1, 1);
        side.Put(block == Block::Start ? 1 : block == Block::Stop ? 3 : 2, 2);
        side.Put(block == Block::Mixed, 1);
        side.Put(0, 10);  // table_select x 2
        for (int w = 0; w < 3; ++w) side.Put(block == Block::Short || block == Block::Mixed ? Random(4) : 0, 3);
      }
      side.Put(Random(2), 1);  // scalefac_scale
      side.Put(1, 1);          // count1table_select: table B
      main.Append(part);
    }
    side.Append(main);
    std::vector<uint8_t> frame(header, header + 4);
    const std::vector<uint8_t> body = side.Bytes(frameBytes - 4);
    EXPECT_LE(side.Size(), (frameBytes - 4) * 8);
    frame.insert(frame.end(), body.begin(), body.end());
    return frame;
  }

  // Writes random scale factors for a random scalefac_compress and returns it.
  uint32_t ScaleFactors(Block block, bool intensityRight, Bits& part) {
    const uint32_t compress = Random(512);
    uint32_t slen[4] = {};
    uint32_t row = 0;
    if (intensityRight) {
      const uint32_t half = compress >> 1;
      if (half < 180) {
        slen[0] = half / 36, slen[1] = half % 36 / 6, slen[2] = half % 6, row = 3;
      } else if (half < 244) {
        slen[0] = (half - 180) / 16, slen[1] = (half - 180) % 16 / 4, slen[2] = (half - 180) % 4, row = 4;
      } else {
        slen[0] = (half - 244) / 3, slen[1] = (half - 244) % 3, row = 5;
      }
    } else if (compress < 400) {
      slen[0] = (compress >> 4) / 5, slen[1] = (compress >> 4) % 5, slen[2] = (compress & 15) >> 2;
      slen[3] = compress & 3;
    } else if (compress < 500) {
      slen[0] = (compress - 400) / 20, slen[1] = (compress - 400) / 4 % 5, slen[2] = (compress - 400) & 3, row = 1;
    } else {
      slen[0] = (compress - 500) / 3, slen[1] = (compress - 500) % 3, row = 2;
    }
    const uint32_t kind = block == Block::Short ? 1 : block == Block::Mixed ? 2 : 0;
    for (uint32_t p = 0; p < 4; ++p) {
      for (uint32_t n = 0; n < kPartitionCounts[row][kind][p]; ++n) part.Put(Random(1u << slen[p]), slen[p]);
    }
    return compress;
  }

  Rate rate_;
  Mode mode_;
  std::mt19937 random_;
  uint32_t frameIndex_ = 0;
};

const char* ModeName(Mode mode) {
  switch (mode) {
    case Mode::Mono: return "mono";
    case Mode::Stereo: return "stereo";
    case Mode::MidSide: return "ms";
    case Mode::Intensity: return "intensity";
    case Mode::IntensityMidSide: return "intensity_ms";
  }
  return "";
}

class LowerRatePeerTest : public ::testing::TestWithParam<std::tuple<Rate, Mode>> {};

TEST_P(LowerRatePeerTest, MatchesMpg123) {
  const auto [rate, mode] = GetParam();
  TempDir dir;
  const std::string stream = dir.Write("made.mp3", StreamMaker(rate, mode, rate.hz + int(mode)).Make(40));
  const std::string rawPath = dir.PathOf("made.raw");
  ASSERT_EQ(std::system(("mpg123 -q --no-gapless -e s16 -s " + stream + " > " + rawPath + " 2>/dev/null").c_str()), 0);
  const std::vector<int16_t> reference = ReadPcmFile(rawPath);

  OpenedStream opened = OpenMpeg(stream);
  ASSERT_TRUE(opened.success);
  const uint32_t channels = opened.format.nChannels;
  const std::vector<int16_t> ours = DecodeAll(*opened.decoder, channels);
  ASSERT_EQ(ours.size(), size_t{40} * 576 * channels);
  ASSERT_EQ(reference.size(), ours.size());

  // Granule by granule, so that a failure names the first one that differs.
  const size_t granuleSamples = size_t{576} * channels;
  double sumOfSquares = 0;
  for (size_t g = 0; g < 40; ++g) {
    const Difference d = Compare(ours.data() + g * granuleSamples, reference.data() + g * granuleSamples, granuleSamples);
    ASSERT_LE(d.max, 2) << "granule " << g;
    sumOfSquares += d.rms * d.rms;
  }
  EXPECT_LE(std::sqrt(sumOfSquares / 40), 0.75);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, LowerRatePeerTest,
    ::testing::Combine(::testing::ValuesIn(kRates), ::testing::Values(Mode::Mono, Mode::Stereo, Mode::MidSide, Mode::Intensity,
                                                                 Mode::IntensityMidSide)),
    [](const ::testing::TestParamInfo<std::tuple<Rate, Mode>>& info) {
      return std::to_string(std::get<0>(info.param).hz) + "_" + ModeName(std::get<1>(info.param));
    });

}  // namespace
}  // namespace tavrik::mpeg
