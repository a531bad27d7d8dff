// The ISO/IEC 11172-4 compliance bitstreams and the MPEG-2 Layer III streams,
// decoded through the real reader, container and decoder and compared with
// their reference outputs. The decoder truncates where the references round,
// so about half the samples differ by one (about 0.71 LSB RMS); a real fault
// (a wrong table entry, a lost subband, a misplaced granule) costs far more.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cpu/vector_forms.h"
#include "decode_support.h"

namespace tavrik::mpeg {
namespace {

using namespace test;

enum class Compared {
  FrameSamples,   // frames x samples per frame: the references carry padding
  CommonLength,   // the references lack the last frame
  FindOffset,     // the reference leaves out frames without their bit reservoir
};

struct Vector {
  const char* name;
  Compared compared;
  double maxRms;
  int maxDifference;
  // Nonzero: the limits hold for the difference low-passed at this frequency,
  // below what this decoder leaves out by design (subband 31 of Layers I and
  // II). The whole difference is only reported.
  double strictBelowHz = 0;
};

// ISO "full accuracy" allows 2 LSB at most; our truncation costs 0.71 RMS,
// so 0.75 leaves no room for a fault.
const Vector kConformanceVectors[] = {
    {"l1-fl1", Compared::FrameSamples, 0.75, 2},
    {"l1-fl2", Compared::FrameSamples, 0.75, 2},
    {"l1-fl3", Compared::FrameSamples, 0.75, 2},
    {"l1-fl4", Compared::FrameSamples, 0.75, 2},
    {"l1-fl5", Compared::FrameSamples, 0.75, 2},
    // Codes subband 31 (21.3 to 22.05 kHz) from frame 20 on.
    {"l1-fl6", Compared::FrameSamples, 0.75, 2, 19500},
    {"l1-fl7", Compared::FrameSamples, 0.75, 2},
    {"l1-fl8", Compared::FrameSamples, 0.75, 2},
    {"l2-fl10", Compared::FrameSamples, 0.75, 2},
    {"l2-fl11", Compared::FrameSamples, 0.75, 2},
    {"l2-fl12", Compared::FrameSamples, 0.75, 2},
    {"l2-fl13", Compared::FrameSamples, 0.75, 2},
    {"l2-fl14", Compared::FrameSamples, 0.75, 2},
    {"l2-fl15", Compared::FrameSamples, 0.75, 2},
    {"l2-fl16", Compared::FrameSamples, 0.75, 2},
    {"l2-test32", Compared::FrameSamples, 0.75, 2},
    {"l3-compl", Compared::CommonLength, 0.75, 2},
    {"l3-he_32khz", Compared::CommonLength, 0.75, 2},
    {"l3-he_44khz", Compared::CommonLength, 0.75, 2},
    {"l3-he_48khz", Compared::CommonLength, 0.75, 2},
    {"l3-hecommon", Compared::CommonLength, 0.75, 2},
    {"l3-si", Compared::CommonLength, 0.75, 2},
    {"l3-si_block", Compared::CommonLength, 0.75, 2},
    {"l3-si_huff", Compared::CommonLength, 0.75, 2},
    {"l3-sin1k0db", Compared::FindOffset, 0.75, 2},
    {"M2L3_bitrate_16_all", Compared::CommonLength, 0.75, 2},
    {"M2L3_bitrate_22_all", Compared::CommonLength, 0.75, 2},
    {"M2L3_bitrate_24_all", Compared::CommonLength, 0.75, 2},
    {"M2L3_compl24", Compared::CommonLength, 0.75, 2},
    {"M2L3_noise", Compared::CommonLength, 0.75, 2},
};

void PrintTo(const Vector& vector, std::ostream* out) { *out << vector.name; }

std::string VectorTestName(const ::testing::TestParamInfo<Vector>& info) {
  std::string name = info.param.name;
  for (char& c : name) {
    if (c == '-') c = '_';
  }
  return name;
}

struct Result {
  Difference difference;
  Difference strict;  // what the limits apply to: the difference, low-passed when asked
  size_t offsetFrames = 0;  // sample frames of our output left out
  std::vector<int16_t> output;
};

// The offset (in whole granules of 576 sample frames, up to 8) at which our
// output matches the reference best over its first 16384 sample frames.
size_t BestOffset(const std::vector<int16_t>& ours, const std::vector<int16_t>& reference, uint32_t channels) {
  size_t best = 0;
  double bestRms = 1e300;
  for (size_t offset = 0; offset <= 8 * 576; offset += 576) {
    const size_t count = std::min<size_t>(16384 * channels, std::min(ours.size() - std::min(ours.size(), offset * channels), reference.size()));
    const double rms = Compare(ours.data() + offset * channels, reference.data(), count).rms;
    if (count > 0 && rms < bestRms) bestRms = rms, best = offset;
  }
  return best;
}

// The difference of two signals through a low-pass filter (255 taps,
// windowed sinc, Kaiser window with beta 8: about 80 dB down 900 Hz above
// the cutoff), per channel. The maximum is rounded up to whole LSB.
Difference LowPassedDifference(const int16_t* a, const int16_t* b, size_t count, uint32_t channels,
                               uint32_t sampleRate, double cutoffHz) {
  constexpr int kTaps = 255;
  const double pi = 4 * std::atan(1.0);
  auto bessel0 = [](double x) {
    double sum = 1, term = 1;
    for (int k = 1; k < 40; ++k) sum += (term *= (x / (2 * k)) * (x / (2 * k)));
    return sum;
  };
  std::vector<double> taps(kTaps);
  double tapSum = 0;
  for (int i = 0; i < kTaps; ++i) {
    const double t = i - (kTaps - 1) / 2.0;
    const double x = 2 * cutoffHz / sampleRate * t;
    const double sinc = t == 0 ? 1 : std::sin(pi * x) / (pi * x);
    const double edge = 2.0 * i / (kTaps - 1) - 1;
    tapSum += taps[i] = sinc * bessel0(8 * std::sqrt(1 - edge * edge));
  }
  Difference d;
  double sum = 0, max = 0;
  const size_t frames = count / channels;
  for (uint32_t ch = 0; ch < channels; ++ch) {
    for (size_t i = 0; i + kTaps <= frames; ++i) {
      double filtered = 0;
      for (int k = 0; k < kTaps; ++k) {
        const size_t at = (i + k) * channels + ch;
        filtered += taps[k] * (int{a[at]} - int{b[at]});
      }
      filtered /= tapSum;
      sum += filtered * filtered;
      max = std::max(max, std::fabs(filtered));
      ++d.count;
    }
  }
  d.rms = d.count ? std::sqrt(sum / d.count) : 0;
  d.max = static_cast<int>(std::ceil(max));
  return d;
}

Result Measure(const Vector& vector) {
  const std::string base = kVectorsDir + "/conformance/" + vector.name;
  OpenedStream opened = OpenMpeg(base + ".bit");
  EXPECT_TRUE(opened.success) << vector.name;
  if (!opened.success) return {};
  const uint32_t channels = opened.format.nChannels;
  Result result;
  result.output = DecodeAll(*opened.decoder, channels);
  const std::vector<int16_t>& ours = result.output;
  const std::vector<int16_t> reference = ReadPcmFile(base + ".pcm");

  size_t count = std::min(ours.size(), reference.size());
  if (vector.compared == Compared::FrameSamples) {
    const size_t frameSamples = size_t{opened.decoder->GetFrameCount()} *
                                SamplesPerFrame(opened.decoder->GetStreamInfo().Header) * channels;
    EXPECT_GE(ours.size(), frameSamples) << vector.name;
    EXPECT_GE(reference.size(), frameSamples) << vector.name;
    count = std::min(count, frameSamples);
  } else if (vector.compared == Compared::FindOffset) {
    result.offsetFrames = BestOffset(ours, reference, channels);
    count = std::min(ours.size() - result.offsetFrames * channels, reference.size());
  }
  // Nearly all of our output must be compared, not a sliver of it.
  EXPECT_GE(count, ours.size() * 9 / 10) << vector.name;
  result.difference = Compare(ours.data() + result.offsetFrames * channels, reference.data(), count);
  result.strict = result.difference;
  if (vector.strictBelowHz != 0) {
    result.strict = LowPassedDifference(ours.data() + result.offsetFrames * channels, reference.data(), count,
                                        channels, opened.format.nSamplesPerSec, vector.strictBelowHz);
  }
  return result;
}

// One row per vector, printed together once every vector has run.
std::string& Table() {
  static std::string table;
  return table;
}

class TablePrinter : public ::testing::Environment {
 public:
  void TearDown() override {
    if (!Table().empty()) std::printf("vector                 RMS (LSB)  max  offset  samples\n%s", Table().c_str());
  }
};
const auto* const kTablePrinter = ::testing::AddGlobalTestEnvironment(new TablePrinter);

class ConformanceTest : public ::testing::TestWithParam<Vector> {};

TEST_P(ConformanceTest, WithinLimits) {
  TAVRIK_NEED_MPEG_VECTORS();
  const Vector& vector = GetParam();
  const Result result = Measure(vector);
  EXPECT_LE(result.strict.rms, vector.maxRms);
  EXPECT_LE(result.strict.max, vector.maxDifference);
  char line[160];
  std::snprintf(line, sizeof line, "%-22s %9.4f %4d %7zu %8zu", vector.name, result.difference.rms,
                result.difference.max, result.offsetFrames, result.difference.count);
  Table() += line;
  if (vector.strictBelowHz != 0) {
    std::snprintf(line, sizeof line, "  (below %.1f kHz: %.4f, max %d)", vector.strictBelowHz / 1000,
                  result.strict.rms, result.strict.max);
  }
  Table() += (vector.strictBelowHz != 0 ? std::string(line) : std::string()) + "\n";
}

INSTANTIATE_TEST_SUITE_P(Vectors, ConformanceTest, ::testing::ValuesIn(kConformanceVectors), VectorTestName);

// The whole decoder under each vector form the processor has: within the
// limits, and sample for sample what the plain forms give. Layers I and II
// in stereo; Layer III mono and joint stereo, with block switching, and MPEG-2.
const char* const kFormVectors[] = {"l1-fl8",      "l2-fl16",     "l3-compl",
                                    "l3-hecommon", "l3-si_block", "M2L3_bitrate_24_all"};

std::vector<Vector> FormVectors() {
  std::vector<Vector> vectors;
  for (const char* name : kFormVectors) {
    for (const Vector& vector : kConformanceVectors) {
      if (std::string(vector.name) == name) vectors.push_back(vector);
    }
  }
  return vectors;
}

class ConformanceFormTest : public ::testing::TestWithParam<Vector> {
 protected:
  void SetUp() override { before_ = cpu::AllowedVectorForm(); }
  void TearDown() override { cpu::SetVectorFormCapForTests(before_); }

 private:
  cpu::VectorForm before_ = cpu::VectorForm::Plain;
};

TEST_P(ConformanceFormTest, EveryFormDecodesAsThePlainForms) {
  TAVRIK_NEED_MPEG_VECTORS();
  const Vector& vector = GetParam();
  cpu::SetVectorFormCapForTests(cpu::VectorForm::Plain);
  const Result plain = Measure(vector);
  EXPECT_LE(plain.strict.rms, vector.maxRms);
  EXPECT_LE(plain.strict.max, vector.maxDifference);
  ASSERT_FALSE(plain.output.empty());
  for (cpu::VectorForm form : cpu::kAllVectorForms) {
    if (form == cpu::VectorForm::Plain || form > cpu::SupportedVectorForm()) continue;
    SCOPED_TRACE(cpu::VectorFormName(form));
    cpu::SetVectorFormCapForTests(form);
    const Result result = Measure(vector);
    EXPECT_LE(result.strict.rms, vector.maxRms);
    EXPECT_LE(result.strict.max, vector.maxDifference);
    ASSERT_EQ(result.output.size(), plain.output.size());
    size_t differing = 0;
    int largest = 0;
    for (size_t i = 0; i < plain.output.size(); ++i) {
      const int difference = std::abs(int{result.output[i]} - int{plain.output[i]});
      differing += difference != 0;
      largest = std::max(largest, difference);
    }
    EXPECT_EQ(differing, 0u) << "of " << plain.output.size() << " samples, by up to " << largest;
  }
}

INSTANTIATE_TEST_SUITE_P(Vectors, ConformanceFormTest, ::testing::ValuesIn(FormVectors()), VectorTestName);

}  // namespace
}  // namespace tavrik::mpeg
