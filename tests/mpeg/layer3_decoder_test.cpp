// The Layer III core on its own: a small frame walker feeds decode jobs
// straight from the conformance streams and hand-built frames.
#include "mpeg/layer3_decoder.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "decode_support.h"
#include "mpeg/frame_header.h"
#include "mpeg/layer3_imdct.h"
#include "mpeg/layer3_requantizer.h"
#include "mpeg/layer3_tables.h"
#include "mpeg/stream_info.h"
#include "mpeg/synthesis.h"
#include "vector_form_fixture.h"

namespace tavrik::mpeg {
namespace {

using test::Compare;
using test::Difference;
using test::kVectorsDir;
using test::ReadFile;
using test::ReadPcmFile;

// Walks the frames of a raw stream from its first sync, decoding each with
// one Layer3Decoder. Frames that produce nothing are left out of the output,
// as the references leave them out.
struct WalkedStream {
  bool setUp = false;
  uint32_t channels = 0;
  uint32_t frameCount = 0;
  std::vector<bool> produced;  // per frame
  std::vector<int16_t> pcm;
};

class FrameWalker {
 public:
  explicit FrameWalker(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {
    while (start_ + 1 < bytes_.size() && !(bytes_[start_] == 0xFF && (bytes_[start_ + 1] >> 4) >= 0xE)) {
      ++start_;
    }
  }

  bool SetUp() {
    if (bytes_.size() < start_ + kStreamInfoPeekBytes) return false;
    const std::optional<StreamInfo> info = GetStreamInfo(std::span(bytes_).subspan(start_));
    if (!info) return false;
    stream_ = *info;
    return decoder_.SetUpStream(stream_, synthesis_);
  }

  // Frame offsets from the first sync until a header fails or data ends.
  std::vector<size_t> FrameOffsets() const {
    std::vector<size_t> offsets;
    for (size_t position = start_; position + 4 <= bytes_.size();) {
      const std::optional<FrameInfo> frame = GetFrameInfo(std::span(bytes_).subspan(position), stream_.SampleRate);
      if (!frame || frame->FrameSize == 0) break;
      offsets.push_back(position);
      position += frame->FrameSize;
    }
    return offsets;
  }

  // Decodes the frame at offset into pcm (OutputBytes of room); false when
  // the frame produced nothing.
  bool Decode(size_t offset, int16_t* pcm) {
    const std::span<const uint8_t> rest = std::span(bytes_).subspan(offset);
    const std::optional<FrameInfo> frame = GetFrameInfo(rest, stream_.SampleRate);
    if (!frame) return false;
    DecodeJob job;
    job.header = frame->Header;
    job.bitrate = frame->Bitrate;
    job.frameSizeInBytes = std::min<uint32_t>(frame->FrameSize, static_cast<uint32_t>(rest.size()));
    job.frameBytes = rest.data();
    job.bytesAvailable = static_cast<uint32_t>(rest.size());
    job.pcm = pcm;
    job.outputBytesPerFrame = stream_.OutputBytes;
    return decoder_.DecodeFrame(job, synthesis_);
  }

  void ResetForSeek() {
    decoder_.ResetForSeek();
    synthesis_.Reset();
  }

  WalkedStream DecodeAll() {
    WalkedStream walked;
    walked.setUp = SetUp();
    if (!walked.setUp) return walked;
    walked.channels = stream_.Channels;
    std::vector<int16_t> frame(stream_.OutputBytes / 2);
    for (size_t offset : FrameOffsets()) {
      const bool produced = Decode(offset, frame.data());
      walked.produced.push_back(produced);
      if (produced) walked.pcm.insert(walked.pcm.end(), frame.begin(), frame.end());
      ++walked.frameCount;
    }
    return walked;
  }

  const StreamInfo& Stream() const { return stream_; }
  const Layer3Decoder& Decoder() const { return decoder_; }

 private:
  std::vector<uint8_t> bytes_;
  size_t start_ = 0;
  StreamInfo stream_;
  Synthesis synthesis_;
  Layer3Decoder decoder_;
};

std::string VectorPath(const std::string& name, const char* extension) {
  return kVectorsDir + "/conformance/" + name + extension;
}

// Compares over the common length at the whole-granule offset (within two
// frames) that fits best; returns the offset in sample frames through offset.
Difference CompareWithReference(const WalkedStream& walked, const std::vector<int16_t>& reference,
                                int32_t& offset) {
  Difference best;
  best.rms = 1e30;
  const int32_t channels = static_cast<int32_t>(walked.channels);
  for (int32_t candidate = -2304; candidate <= 2304; candidate += 576) {
    const int64_t ours = candidate < 0 ? -int64_t{candidate} * channels : 0;
    const int64_t theirs = candidate > 0 ? int64_t{candidate} * channels : 0;
    const int64_t count = std::min<int64_t>(static_cast<int64_t>(walked.pcm.size()) - ours,
                                            static_cast<int64_t>(reference.size()) - theirs);
    if (count <= 0) continue;
    const Difference d = Compare(walked.pcm.data() + ours, reference.data() + theirs, static_cast<size_t>(count));
    if (d.rms < best.rms) {
      best = d;
      offset = candidate;
    }
  }
  return best;
}

struct Vector {
  const char* name;
  double rmsLimit;
  int maxLimit;
};

// Every stream meets ISO full accuracy in the maximum and comes near it in
// RMS: truncation instead of rounding costs about 0.71.
const Vector kVectors[] = {
    {"l3-compl", 0.75, 2},
    {"l3-he_32khz", 0.75, 2},
    {"l3-he_44khz", 0.75, 2},
    {"l3-he_48khz", 0.75, 2},
    {"l3-hecommon", 0.75, 2},
    {"l3-si", 0.75, 2},
    {"l3-si_block", 0.75, 2},
    {"l3-si_huff", 0.75, 2},  // every line to 575 in frames 20-22
    {"l3-sin1k0db", 0.75, 2},
    {"M2L3_bitrate_16_all", 0.75, 2},
    {"M2L3_bitrate_22_all", 0.75, 2},
    {"M2L3_bitrate_24_all", 0.75, 2},
    {"M2L3_compl24", 0.75, 2},
    {"M2L3_noise", 0.75, 2},  // full-band noise, 10-11 kHz included
};

class Layer3ConformanceTest : public ::testing::TestWithParam<Vector> {};

TEST_P(Layer3ConformanceTest, MatchesReference) {
  TAVRIK_NEED_MPEG_VECTORS();
  const Vector& vector = GetParam();
  FrameWalker walker(ReadFile(VectorPath(vector.name, ".bit")));
  const WalkedStream walked = walker.DecodeAll();
  ASSERT_TRUE(walked.setUp);
  const std::vector<int16_t> reference = ReadPcmFile(VectorPath(vector.name, ".pcm"));
  int32_t offset = 0;
  const Difference d = CompareWithReference(walked, reference, offset);
  // References lack at most the last frame.
  EXPECT_GT(d.count + 1152 * walked.channels, reference.size());
  EXPECT_EQ(offset, 0);
  EXPECT_LT(d.rms, vector.rmsLimit);
  EXPECT_LE(d.max, vector.maxLimit);
  RecordProperty("rms", std::to_string(d.rms));
  RecordProperty("max", std::to_string(d.max));
}

INSTANTIATE_TEST_SUITE_P(Vectors, Layer3ConformanceTest, ::testing::ValuesIn(kVectors),
                         [](const ::testing::TestParamInfo<Vector>& info) {
                           std::string name = info.param.name;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

TEST(Layer3DecoderTest, FramesBeforeTheReservoirIsFilledProduceNothing) {
  TAVRIK_NEED_MPEG_VECTORS();
  // l3-sin1k0db is cut from a longer stream: its first frames reach back
  // into data the file does not hold.
  FrameWalker walker(ReadFile(VectorPath("l3-sin1k0db", ".bit")));
  ASSERT_TRUE(walker.SetUp());
  const std::vector<size_t> offsets = walker.FrameOffsets();
  std::vector<int16_t> pcm(walker.Stream().OutputBytes / 2, 77);
  EXPECT_FALSE(walker.Decode(offsets[0], pcm.data()));
  EXPECT_FALSE(walker.Decode(offsets[1], pcm.data()));
  EXPECT_TRUE(std::all_of(pcm.begin(), pcm.end(), [](int16_t s) { return s == 77; }));
  EXPECT_TRUE(walker.Decode(offsets[2], pcm.data()));
}

TEST(Layer3DecoderTest, SeekResetWithThreeFramesOfPrerollMatchesSequentialDecoding) {
  TAVRIK_NEED_MPEG_VECTORS();
  const std::vector<uint8_t> bytes = ReadFile(VectorPath("l3-hecommon", ".bit"));
  FrameWalker sequential(bytes);
  const WalkedStream all = sequential.DecodeAll();
  ASSERT_TRUE(all.setUp);
  ASSERT_TRUE(std::all_of(all.produced.begin(), all.produced.end(), [](bool p) { return p; }));

  FrameWalker seeking(bytes);
  ASSERT_TRUE(seeking.SetUp());
  const std::vector<size_t> offsets = seeking.FrameOffsets();
  const size_t frameSamples = seeking.Stream().OutputBytes / 2;
  std::vector<int16_t> pcm(frameSamples);
  // Decode some frames far away first, so that stale state would show.
  for (size_t f = 20; f < 24; ++f) seeking.Decode(offsets[f], pcm.data());
  for (size_t target : {size_t{5}, size_t{12}}) {
    seeking.ResetForSeek();
    // Right after the reset the reservoir is empty: a frame reaching back fails.
    for (size_t f = target - 3; f < target; ++f) seeking.Decode(offsets[f], pcm.data());
    ASSERT_TRUE(seeking.Decode(offsets[target], pcm.data()));
    const int16_t* expected = all.pcm.data() + target * frameSamples;
    for (size_t i = 0; i < frameSamples; ++i) ASSERT_EQ(pcm[i], expected[i]) << "frame " << target << " sample " << i;
  }
}

// One MPEG-1 Layer III single-channel frame at 128 kbit/s, 44100 Hz (417
// bytes, no CRC): side information for two identical granules with
// scalefac_compress 0 (no scale factor bits), global_gain 210 (unit gain:
// a quantised 1 becomes 32768), followed by main data.
std::vector<uint8_t> MonoFrame(uint32_t part23Length, uint32_t bigValues, uint32_t tableSelect,
                               uint32_t count1Table, const std::vector<uint8_t>& mainData) {
  std::vector<uint8_t> frame(417, 0);
  frame[0] = 0xFF, frame[1] = 0xFB, frame[2] = 0x90, frame[3] = 0xC0;
  size_t bit = 4 * 8;
  auto put = [&](uint32_t value, uint32_t bitCount) {
    for (uint32_t i = bitCount; i-- > 0; ++bit) {
      if ((value >> i) & 1) frame[bit / 8] |= static_cast<uint8_t>(0x80 >> (bit % 8));
    }
  };
  put(0, 9), put(0, 5), put(0, 4);  // main_data_begin, private bits, scfsi
  for (int granule = 0; granule < 2; ++granule) {
    put(part23Length, 12), put(bigValues, 9), put(210, 8), put(0, 4), put(0, 1);
    put(tableSelect, 5), put(tableSelect, 5), put(tableSelect, 5);
    put(15, 4), put(7, 3);                    // region counts: one region
    put(0, 1), put(0, 1), put(count1Table, 1);  // preflag, scalefac_scale, count1table_select
  }
  std::copy_n(mainData.begin(), std::min<size_t>(mainData.size(), frame.size() - 21), frame.begin() + 21);
  return frame;
}

struct FrameOutcome {
  bool produced = false;
  bool silent = true;
};

FrameOutcome DecodeOneFrame(const std::vector<uint8_t>& frame) {
  std::vector<uint8_t> padded = frame;
  padded.resize(std::max<size_t>(padded.size(), kStreamInfoPeekBytes), 0);
  FrameWalker walker(padded);
  FrameOutcome outcome;
  if (!walker.SetUp()) return outcome;
  std::vector<int16_t> pcm(walker.Stream().OutputBytes / 2, 0);
  outcome.produced = walker.Decode(0, pcm.data());
  outcome.silent = std::all_of(pcm.begin(), pcm.end(), [](int16_t s) { return s == 0; });
  return outcome;
}

TEST(Layer3DecoderTest, PartsThatOverrunOrEndMidQuadrupleAreSilenced) {
  const std::vector<uint8_t> zeros(400, 0x00);
  struct Case {
    const char* what;
    std::vector<uint8_t> frame;
    bool silent;
  };
  const Case cases[] = {
      // 288 pairs from 20 bits of data: the reader runs far past its part,
      // so the channel is silent instead of decoding what follows.
      // Table 1 reads "000" as the pair (1, 1), then two sign bits.
      {"big values overrun", MonoFrame(20, 288, 1, 0, zeros), true},
      {"big values within the part", MonoFrame(40, 8, 1, 0, zeros), false},
      // Count-1 table B: four zero bits give the quadruple (1, 1, 1, 1),
      // then four sign bits. Eight bits of budget keep it, six drop it.
      {"quadruple inside the budget", MonoFrame(8, 0, 0, 1, zeros), false},
      {"quadruple past the budget", MonoFrame(6, 0, 0, 1, zeros), true},
  };
  for (const Case& c : cases) {
    const FrameOutcome outcome = DecodeOneFrame(c.frame);
    EXPECT_TRUE(outcome.produced) << c.what;
    EXPECT_EQ(outcome.silent, c.silent) << c.what;
  }
}

TEST(Layer3DecoderTest, RequantisationScale) {
  // global_gain 210 (entry 216), scale factor 0, no pretab: a quantised 1 is
  // full scale 32768, -8 is -8^(4/3) x 32768.
  const Layer3Tables& tables = Layer3Tables::Get();
  const float factor = tables.gain[210 + 6] * tables.scalefacMultiplier[0][0];
  EXPECT_EQ(factor * tables.power[1 + 32], 32768.0f);
  EXPECT_EQ(factor * tables.power[-8 + 32], -524288.0f);
}

// The hybrid stage of one granule and channel by the standard's formulas in
// double precision: the IMDCT of each subband (36-point, or three 12-point
// at offsets 6, 12 and 18), windowed, plus the stored overlap, odd subbands
// negated in odd slots; the second half becomes the next overlap.
struct HybridResult {
  double output[18][32] = {};
  double overlap[18][32] = {};
};

HybridResult ExactHybrid(const std::vector<float>& lines, uint32_t firstSubband, uint32_t endSubband,
                         int blockType, const float (&overlap)[18][32]) {
  const Layer3Tables& tables = Layer3Tables::Get();
  const double pi = 4.0 * std::atan(1.0);
  HybridResult result;
  for (uint32_t sb = firstSubband; sb < endSubband; ++sb) {
    const float* x = lines.data() + 18 * sb;
    double windowed[36] = {};
    if (blockType == 2) {
      for (int w = 0; w < 3; ++w) {
        for (int n = 0; n < 12; ++n) {
          double sum = 0;
          for (int k = 0; k < 6; ++k) sum += x[3 * k + w] * std::cos(pi / 24.0 * (2 * n + 7) * (2 * k + 1));
          windowed[6 + 6 * w + n] += sum * tables.imdctWindow[2][n];
        }
      }
    } else {
      for (int i = 0; i < 36; ++i) {
        double sum = 0;
        for (int k = 0; k < 18; ++k) sum += x[k] * std::cos(pi / 72.0 * (2 * i + 19) * (2 * k + 1));
        windowed[i] = sum * tables.imdctWindow[blockType][i];
      }
    }
    for (int t = 0; t < 18; ++t) {
      const double sign = (sb & 1) && (t & 1) ? -1.0 : 1.0;
      result.output[t][sb] = (windowed[t] + overlap[t][sb]) * sign;
      result.overlap[t][sb] = windowed[t + 18];
    }
  }
  return result;
}

const float* LongWindowFor(int blockType) {
  return blockType == 2 ? nullptr : Layer3Tables::Get().imdctLongWindow[blockType];
}

TEST(Layer3DecoderTest, InverseMdctMatchesTheStandardsFormula) {
  // Lines up to about the largest a stream gives. Outputs reach about 1.4e5;
  // the fast transforms scale some of their rounding errors by up to 11.5,
  // so the bound is about 2e-6 of the largest (measured: 0.17 at most).
  std::mt19937 random(3);
  std::uniform_real_distribution<float> value(-20000.0f, 20000.0f);
  std::vector<float> lines(576);
  alignas(32) float overlap[18][32];
  for (int blockType : {0, 1, 2, 3}) {
    for (float& line : lines) line = value(random);
    for (auto& row : overlap) {
      for (float& stored : row) stored = value(random);
    }
    const HybridResult exact = ExactHybrid(lines, 0, 32, blockType, overlap);
    alignas(32) float output[18][32] = {};
    InverseMdctSubbandsPlain(lines.data(), 0, 32, LongWindowFor(blockType), Layer3Tables::Get(), overlap, output);
    for (int t = 0; t < 18; ++t) {
      for (int sb = 0; sb < 32; ++sb) {
        ASSERT_NEAR(output[t][sb], exact.output[t][sb], 0.3) << blockType << " slot " << t << " subband " << sb;
        ASSERT_NEAR(overlap[t][sb], exact.overlap[t][sb], 0.3) << blockType << " slot " << t << " subband " << sb;
      }
    }
  }
}

using Layer3FormTest = tavrik::testing::VectorFormTest;

TEST_P(Layer3FormTest, InverseMdctSubbandsEqualPlainPath) {
  // Runs of every length and start, so that full, partial and single-lane
  // groups all occur; subbands outside the run hold huge lines that must
  // not be read, and their output and overlap must stay as they were.
  const Layer3Tables& tables = Layer3Tables::Get();
  std::mt19937 random(11);
  std::uniform_real_distribution<float> value(-20000.0f, 20000.0f);
  struct Run {
    uint32_t first, end;
  };
  const Run runs[] = {{0, 32}, {0, 31}, {2, 31}, {0, 30}, {0, 1}, {0, 2}, {2, 32}, {3, 9},
                      {5, 6}, {1, 30}, {29, 32}, {0, 5}, {24, 31}, {26, 31}, {28, 30}, {7, 20}};
  for (const Run& run : runs) {
    for (int blockType : {0, 1, 2, 3}) {
      std::vector<float> lines(576);
      for (uint32_t i = 0; i < lines.size(); ++i) {
        const uint32_t sb = i / 18;
        lines[i] = sb >= run.first && sb < run.end ? value(random) : 3.0e38f;
      }
      if (run.first == 0) std::fill(lines.begin(), lines.begin() + 18, 0.0f);  // a silent subband
      alignas(32) float formOverlap[18][32], plainOverlap[18][32], formOutput[18][32], plainOutput[18][32];
      for (int t = 0; t < 18; ++t) {
        for (int sb = 0; sb < 32; ++sb) {
          formOverlap[t][sb] = plainOverlap[t][sb] = value(random);
          formOutput[t][sb] = plainOutput[t][sb] = -7.0f;
        }
      }
      InverseMdctSubbands(lines.data(), run.first, run.end, LongWindowFor(blockType), tables, formOverlap,
                          formOutput);
      InverseMdctSubbandsPlain(lines.data(), run.first, run.end, LongWindowFor(blockType), tables, plainOverlap,
                               plainOutput);
      for (int t = 0; t < 18; ++t) {
        for (int sb = 0; sb < 32; ++sb) {
          ASSERT_EQ(formOutput[t][sb], plainOutput[t][sb])
              << "run " << run.first << ".." << run.end << " block type " << blockType << " slot " << t
              << " subband " << sb;
          ASSERT_EQ(formOverlap[t][sb], plainOverlap[t][sb])
              << "run " << run.first << ".." << run.end << " block type " << blockType << " slot " << t
              << " subband " << sb;
        }
      }
    }
  }
}

TEST_P(Layer3FormTest, RequantizeLinesEqualsPlainPath) {
  const Layer3Tables& tables = Layer3Tables::Get();
  struct Run {
    const char* what;
    std::vector<int32_t> values;
  };
  std::mt19937 random(13);
  std::uniform_int_distribution<int32_t> small(-32, 31);
  std::vector<int32_t> longSmall(576);
  for (int32_t& v : longSmall) v = small(random);
  std::vector<int32_t> largeInside = longSmall;
  largeInside[19] = 32;     // just past the table, in the third group of eight
  largeInside[300] = -33;   // just past the table on the negative side
  largeInside[575] = 8206;  // the largest with linbits, in the tail
  const Run runs[] = {
      {"empty", {}},
      {"zeros", std::vector<int32_t>(22, 0)},
      {"table edges", {31, -32, 1, -1, 0, 30, -31, 2, 31, -32, 5}},
      {"just past the table", {32, -33, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}},
      {"small, whole granule", longSmall},
      {"large values among small", largeInside},
      {"one in the tail", {0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
  };
  // A factor of its own for each line, as bands of every width give them.
  std::vector<float> factors(576);
  std::uniform_int_distribution<int> scale(0, 15);
  for (float& f : factors) f = tables.gain[150] * tables.scalefacMultiplier[1][scale(random)];
  const RequantizeLinesFunction requantize = AllowedRequantizeLines();
  for (const Run& r : runs) {
    SCOPED_TRACE(r.what);
    const uint32_t count = static_cast<uint32_t>(r.values.size());
    std::vector<float> form(count + 1, -7.0f), plain(count + 1, -7.0f);  // the guard must survive
    requantize(r.values.data(), factors.data(), form.data(), count, tables.power);
    RequantizeLinesPlain(r.values.data(), factors.data(), plain.data(), count, tables.power);
    for (uint32_t i = 0; i <= count; ++i) ASSERT_EQ(form[i], plain[i]) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, Layer3FormTest, ::testing::ValuesIn(cpu::kAllVectorForms),
                         tavrik::testing::VectorFormTestName);

TEST(Layer3DecoderTest, RobustnessStreamsDecodeWithoutFault) {
  TAVRIK_NEED_MPEG_VECTORS();
  // Damaged side information, huge scale factors, cut files: every frame
  // decodes or is skipped, nothing reads or writes out of bounds.
  const char* names[] = {
      "l3-compl-cut.mp3",
      "l3-he_mode.bit",
      "l3-nonstandard-big-iscf.bit",
      "l3-nonstandard-compl-sideinfo-bigvalues.bit",
      "l3-nonstandard-compl-sideinfo-blocktype.bit",
      "l3-nonstandard-compl-sideinfo-size.bit",
      "l3-nonstandard-sideinfo-size.bit",
      "l3-nonstandard-he_44_48khz.bit",
      "l3-test45.bit",
      "l3-test46.bit",
      "ILL2_layer3.bit",
  };
  for (const char* name : names) {
    FrameWalker walker(ReadFile(kVectorsDir + "/robustness/" + name));
    const WalkedStream walked = walker.DecodeAll();
    if (walked.setUp) {
      EXPECT_GT(walked.frameCount, 0u) << name;
    }
  }
}

}  // namespace
}  // namespace tavrik::mpeg
