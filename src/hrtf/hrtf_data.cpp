#include "hrtf/hrtf_data.h"

#include <mysofa.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>

#include "dsp/compact_bins.h"
#include "dsp/response_resampler.h"
#include "dsp/vector_kernels.h"
#include "hrtf/diffuse_field_equaliser.h"

namespace tavrik::platform {
namespace {

constexpr const char* kDefaultDataPath = "/usr/share/libmysofa/default.sofa";
// A response's onset is its first tap within 20 dB of its peak; the taps kept
// before it hold the resampler's pre-ringing.
constexpr float kOnsetShareOfPeak = 0.1f;
constexpr uint32_t kTapsBeforeOnset = 4;
// The light response fades out over its last taps instead of stopping dead.
constexpr uint32_t kLightFadeTaps = 8;
// Where a response's gain over the bass is read, to carry it down to 0 Hz.
constexpr double kLowEndHz[] = {125.0, 250.0, 375.0};

struct HrtfDeleter {
  void operator()(MYSOFA_HRTF* hrtf) const { mysofa_free(hrtf); }
};
using HrtfHandle = std::unique_ptr<MYSOFA_HRTF, HrtfDeleter>;

struct Cache {
  std::mutex mutex;
  std::optional<std::string> pathOverride;
  std::map<uint32_t, std::shared_ptr<const HrtfDataSet>> byRate;
  // Rates at which the file could not be read: asked once, not at every probe.
  std::map<uint32_t, bool> failedRates;
};

Cache& TheCache() {
  static auto* cache = new Cache;
  return *cache;
}

const std::string& EnvironmentPath() {
  static const std::string path = [] {
    const char* value = std::getenv("TAVRIK_HRTF_DATA");
    return std::string(value && *value ? value : kDefaultDataPath);
  }();
  return path;
}

uint32_t OnsetOf(const float* response, uint32_t length) {
  float peak = 0.0f;
  for (uint32_t i = 0; i < length; ++i) peak = std::max(peak, std::fabs(response[i]));
  uint32_t onset = 0;
  while (onset < length && std::fabs(response[onset]) < kOnsetShareOfPeak * peak) ++onset;
  return onset < length ? onset : 0;
}

// The gain of a response at a frequency.
std::complex<double> GainAt(const float* taps, size_t count, double hz, uint32_t rateHz) {
  const std::complex<double> turn = std::polar(1.0, -2.0 * M_PI * hz / rateHz);
  std::complex<double> rotation = 1.0, sum = 0.0;
  for (size_t i = 0; i < count; ++i) {
    sum += static_cast<double>(taps[i]) * rotation;
    rotation *= turn;
  }
  return sum;
}

// A response cut short loses the low end that a longer one carries in its
// later taps: the measured ones end after about 12 ms, which the bass below
// some 80 Hz needs more than; the light ones after 32 taps. The sum of its
// taps, its gain at the lowest frequencies, is brought to the gain that the
// whole response has over the bass by a smooth bump across it, which
// leaves its onset and its highs as they are.
void KeepLowEnd(const float* whole, size_t wholeCount, uint32_t rateHz, float* taps, size_t count) {
  double wanted = 0.0;
  for (double hz : kLowEndHz) wanted += std::abs(GainAt(whole, wholeCount, hz, rateHz)) / std::size(kLowEndHz);
  if (GainAt(whole, wholeCount, kLowEndHz[0], rateHz).real() < 0.0) wanted = -wanted;
  // The bump's window sums to (count + 1) / 2.
  double sum = 0.0;
  for (size_t i = 0; i < count; ++i) sum += taps[i];
  const double bump = (wanted - sum) / (0.5 * (count + 1.0));
  for (size_t i = 0; i < count; ++i)
    taps[i] += static_cast<float>(bump * (0.5 - 0.5 * std::cos(2.0 * M_PI * (i + 1.0) / (count + 1.0))));
}

double EnergyOf(const float* taps, size_t count) {
  double energy = 0.0;
  for (size_t i = 0; i < count; ++i) energy += static_cast<double>(taps[i]) * taps[i];
  return energy;
}

// The equalisation shapes both ears alike, but they differ in what it
// shapes (the far ear holds little treble), so the ratio of their energies,
// the level difference that places a sound to one side, moves. One gain per
// ear brings it back to the data set's own; the mean of their squares is
// one, so the bass, where both ears hear alike, keeps its level.
void KeepLevelDifference(double measuredLeft, double measuredRight, std::vector<float>* left,
                         std::vector<float>* right) {
  const double nowLeft = EnergyOf(left->data(), left->size());
  const double nowRight = EnergyOf(right->data(), right->size());
  if (!(measuredLeft > 0.0 && measuredRight > 0.0 && nowLeft > 0.0 && nowRight > 0.0)) return;
  // leftPower / rightPower = (measuredLeft / nowLeft) / (measuredRight / nowRight), their sum 2.
  const double leftPower = 2.0 * nowRight * measuredLeft / (nowLeft * measuredRight + nowRight * measuredLeft);
  const float leftGain = static_cast<float>(std::sqrt(leftPower));
  const float rightGain = static_cast<float>(std::sqrt(2.0 - leftPower));
  for (float& tap : *left) tap *= leftGain;
  for (float& tap : *right) tap *= rightGain;
}

std::shared_ptr<const HrtfDataSet> Build(const std::string& path, uint32_t rateHz) {
  int error = 0;
  HrtfHandle hrtf(mysofa_load(path.c_str(), &error));
  if (!hrtf || error != MYSOFA_OK) return nullptr;
  if (mysofa_check(hrtf.get()) != MYSOFA_OK || hrtf->R != 2 || hrtf->N == 0 || hrtf->M == 0) return nullptr;
  mysofa_tospherical(hrtf.get());
  if (hrtf->DataSamplingRate.elements < 1) return nullptr;
  const uint32_t count = hrtf->M;
  if (hrtf->SourcePosition.elements < 3 * count || hrtf->DataIR.elements < 2 * count * hrtf->N) return nullptr;
  // A rate no sound card runs at, or responses longer than a second, are not
  // a head response set.
  const float measuredRate = hrtf->DataSamplingRate.values[0];
  if (!(measuredRate >= 8000.0f && measuredRate <= 384000.0f) || rateHz < 1000) return nullptr;
  const long measuredHz = std::lround(measuredRate);
  if (hrtf->N > static_cast<uint32_t>(measuredHz)) return nullptr;

  // Every response at the output rate, by our own resampler, whose weights
  // serve the whole set: libmysofa's took about a quarter of a second over the
  // default set at 48 kHz, a stall in the creation of a game's first HRTF voice.
  uint32_t length = hrtf->N;
  std::vector<float> resampled;
  if (measuredHz != static_cast<long>(rateHz)) {
    const ResponseResampler resampler(static_cast<uint32_t>(measuredHz), rateHz, length);
    resampled.resize(static_cast<size_t>(2) * count * resampler.OutputLength());
    for (size_t r = 0; r < static_cast<size_t>(2) * count; ++r)
      resampler.Resample(hrtf->DataIR.values + r * length, resampled.data() + r * resampler.OutputLength());
    length = resampler.OutputLength();
  } else {
    resampled.assign(hrtf->DataIR.values, hrtf->DataIR.values + static_cast<size_t>(2) * count * length);
  }
  float* responses = resampled.data();

  // Receiver 0 is the left ear when it sits on the +y side of SOFA's
  // right-handed frame (x forward, y left, z up).
  const bool firstIsLeft = hrtf->ReceiverPosition.elements < 6 || hrtf->ReceiverPosition.values[1] >= 0.0f;
  auto response = [&](uint32_t m, int ear) {
    const int receiver = firstIsLeft ? ear : 1 - ear;
    return responses + (static_cast<size_t>(m) * 2 + receiver) * length;
  };

  // Each response is cut from a few taps before its onset; the earliest cut
  // of the whole set is delay 0.
  std::vector<uint32_t> starts(2 * count);
  uint32_t earliest = length;
  for (uint32_t m = 0; m < count; ++m) {
    for (int ear = 0; ear < 2; ++ear) {
      const uint32_t onset = OnsetOf(response(m, ear), length);
      starts[2 * m + ear] = onset > kTapsBeforeOnset ? onset - kTapsBeforeOnset : 0;
      earliest = std::min(earliest, starts[2 * m + ear]);
    }
  }
  // Every response keeps everything from its cut to the end of the
  // measurement: as long as the longest, rounded up to whole vectors.
  const uint32_t fullTaps = ((length - earliest) + 7) / 8 * 8;

  // Level across frequency, over every direction and both ears, with that
  // of an equal-power pan (left² + right² = 1). The onsets above, and so
  // the ears' delays, are those of the responses as measured, and so are
  // the differences of level between the ears, taken here.
  std::vector<double> measuredEnergies(2 * count);
  for (uint32_t m = 0; m < count; ++m)
    for (int ear = 0; ear < 2; ++ear) measuredEnergies[2 * m + ear] = EnergyOf(response(m, ear), length);
  if (!EqualiseDiffuseField(responses, 2 * count, length, static_cast<uint32_t>(measuredHz), rateHz)) return nullptr;

  std::map<long, std::vector<HrtfDataSet::Measurement>> rings;  // by elevation in hundredths of a degree
  uint32_t maxDelay = 0;
  for (uint32_t m = 0; m < count; ++m) {
    const float* position = hrtf->SourcePosition.values + 3 * static_cast<size_t>(m);
    HrtfDataSet::Measurement measurement;
    // SOFA counts azimuth anticlockwise (90 is to the left); ours turns clockwise.
    float azimuth = std::fmod(360.0f - position[0], 360.0f);
    if (azimuth < 0.0f) azimuth += 360.0f;
    measurement.azimuthDegrees = azimuth;
    for (int ear = 0; ear < 2; ++ear) {
      const uint32_t start = starts[2 * m + ear];
      measurement.delayFrames[ear] = start - earliest;
      maxDelay = std::max(maxDelay, measurement.delayFrames[ear]);
      std::vector<float>& taps = measurement.taps[ear];
      taps.assign(fullTaps, 0.0f);
      for (uint32_t i = start; i < length; ++i) taps[i - start] = response(m, ear)[i];
      const std::vector<float> cut = taps;
      KeepLowEnd(cut.data(), cut.size(), rateHz, taps.data(), taps.size());
    }
    KeepLevelDifference(measuredEnergies[2 * m], measuredEnergies[2 * m + 1], &measurement.taps[0],
                        &measurement.taps[1]);
    for (int ear = 0; ear < 2; ++ear) {
      const std::vector<float>& taps = measurement.taps[ear];
      std::vector<float>& light = measurement.light[ear];
      light.assign(taps.begin(), taps.begin() + std::min<uint32_t>(kLightHrtfTaps, fullTaps));
      light.resize(kLightHrtfTaps, 0.0f);
      for (uint32_t i = 0; i < kLightFadeTaps; ++i) {
        // Half a Hann window over the last taps.
        const double share = (i + 1.0) / (kLightFadeTaps + 1.0);
        light[kLightHrtfTaps - kLightFadeTaps + i] *= static_cast<float>(0.5 * (1.0 + std::cos(M_PI * share)));
      }
      KeepLowEnd(taps.data(), taps.size(), rateHz, light.data(), light.size());
      // The cut response keeps the whole one's energy, so the level of each
      // ear, and the difference between them, stay as measured (the far
      // ear's response is the longer one, and would lose the more).
      const double wholeEnergy = EnergyOf(taps.data(), taps.size());
      const double lightEnergy = EnergyOf(light.data(), light.size());
      if (lightEnergy > 0.0) {
        const float gain = static_cast<float>(std::sqrt(wholeEnergy / lightEnergy));
        for (float& tap : light) tap *= gain;
      }
    }
    for (int ear = 0; ear < 2; ++ear) measurement.energy[ear] = EnergyOf(measurement.taps[ear].data(), fullTaps);
    rings[std::lround(position[1] * 100.0f)].push_back(std::move(measurement));
  }

  // Each whole response pair in the FFT convolver's form, so that voices
  // blend spectra rather than transform their blends. The bins are kept
  // without the inverse transform's 1/N, near unity where halves are finest.
  PartitionedConvolver convolver;
  SpectralFilter spectra;
  for (auto& [elevation, measurements] : rings) {
    for (HrtfDataSet::Measurement& measurement : measurements) {
      const float* responses[2] = {measurement.taps[0].data(), measurement.taps[1].data()};
      convolver.BuildFilter(responses, fullTaps, &spectra);
      HrtfDataSet::CompactBins& kept = measurement.spectra;
      kept.partitionCount = spectra.partitionCount;
      for (auto [from, to] : {std::pair{&spectra.re, &kept.re}, std::pair{&spectra.im, &kept.im}}) {
        to->resize(from->size());
        for (size_t k = 0; k < from->size(); ++k) (*to)[k] = HalfFromFloat((*from)[k] * kConvolutionFftSize);
      }
      for (int ear = 0; ear < 2; ++ear) kept.reversedHead[ear] = spectra.reversedHead[ear];
    }
  }

  std::vector<HrtfDataSet::Ring> sorted;
  for (auto& [elevation, measurements] : rings) {
    std::sort(measurements.begin(), measurements.end(),
              [](const auto& a, const auto& b) { return a.azimuthDegrees < b.azimuthDegrees; });
    sorted.push_back(HrtfDataSet::Ring{static_cast<float>(elevation) / 100.0f, std::move(measurements)});
  }
  return std::make_shared<const HrtfDataSet>(rateHz, fullTaps, maxDelay, std::move(sorted));
}

// The two measurements of a ring around an azimuth and the share of the
// second, wrapping around 360 degrees.
struct Bracket {
  const HrtfDataSet::Measurement* first;
  const HrtfDataSet::Measurement* second;
  double secondShare;
};

Bracket AroundAzimuth(const HrtfDataSet::Ring& ring, double azimuth) {
  const auto& list = ring.measurements;
  if (list.size() == 1) return {&list[0], &list[0], 0.0};
  auto after = std::upper_bound(list.begin(), list.end(), azimuth,
                                [](double a, const HrtfDataSet::Measurement& m) { return a < m.azimuthDegrees; });
  const HrtfDataSet::Measurement& second = after == list.end() ? list.front() : *after;
  const HrtfDataSet::Measurement& first = after == list.begin() ? list.back() : *(after - 1);
  double span = second.azimuthDegrees - first.azimuthDegrees;
  double offset = azimuth - first.azimuthDegrees;
  if (span <= 0.0) span += 360.0;
  if (offset < 0.0) offset += 360.0;
  return {&first, &second, std::clamp(offset / span, 0.0, 1.0)};
}

// Blending measurements taken a few degrees apart loses some of their
// energy where their fine structure differs, the more so in the ear that
// hears the treble: the blend is brought to the blend of their energies, so
// a source between measurements is as loud, and as far to one side, as one
// on them.
float KeptEnergyGain(double wanted, double blended) {
  return wanted > 0.0 && blended > 0.0 ? static_cast<float>(std::sqrt(wanted / blended)) : 1.0f;
}

}  // namespace

HrtfDataSet::HrtfDataSet(uint32_t rateHz, uint32_t fullTaps, uint32_t maxDelayFrames, std::vector<Ring> rings)
    : rateHz_(rateHz), fullTaps_(fullTaps), maxDelayFrames_(maxDelayFrames), rings_(std::move(rings)) {
  const Fft fft(kConvolutionFftSize);
  mirrorPlaces_.resize(kConvolutionFftSize);
  for (uint32_t place = 0; place < kConvolutionFftSize; ++place) mirrorPlaces_[place] = fft.MirrorIndex(place);
}

std::string HrtfDataSet::DataPath() {
  Cache& cache = TheCache();
  std::lock_guard lock(cache.mutex);
  return cache.pathOverride ? *cache.pathOverride : EnvironmentPath();
}

void HrtfDataSet::SetDataPathForTests(const std::string& path) {
  Cache& cache = TheCache();
  std::lock_guard lock(cache.mutex);
  cache.pathOverride = path.empty() ? std::nullopt : std::optional<std::string>(path);
  cache.byRate.clear();
  cache.failedRates.clear();
}

std::shared_ptr<const HrtfDataSet> HrtfDataSet::ForRate(uint32_t rateHz) {
  Cache& cache = TheCache();
  // Held while loading: two devices opened at once load the file once.
  std::lock_guard lock(cache.mutex);
  if (auto found = cache.byRate.find(rateHz); found != cache.byRate.end()) return found->second;
  if (cache.failedRates.count(rateHz)) return nullptr;
  std::shared_ptr<const HrtfDataSet> set = Build(cache.pathOverride ? *cache.pathOverride : EnvironmentPath(), rateHz);
  if (!set) {
    cache.failedRates[rateHz] = true;
    return nullptr;
  }
  cache.byRate[rateHz] = set;
  return set;
}

void HrtfDataSet::Around(double x, double y, double z, Share blend[4]) const {
  const double horizontal = std::sqrt(x * x + z * z);
  double elevation = 0.0;
  double azimuth = 0.0;
  if (horizontal > 0.0 || y != 0.0) {
    elevation = std::atan2(y, horizontal) * (180.0 / M_PI);
    azimuth = horizontal > 0.0 ? std::atan2(x, z) * (180.0 / M_PI) : 0.0;  // clockwise from ahead
    if (azimuth < 0.0) azimuth += 360.0;
  }

  // The rings below and above; beyond the lowest or highest one, that ring alone.
  size_t upper = 0;
  while (upper < rings_.size() && rings_[upper].elevationDegrees < elevation) ++upper;
  size_t lower = upper == 0 ? 0 : upper - 1;
  if (upper == rings_.size()) upper = lower;
  double upperShare = 0.0;
  if (upper != lower) {
    upperShare = (elevation - rings_[lower].elevationDegrees) /
                 (rings_[upper].elevationDegrees - rings_[lower].elevationDegrees);
  }
  const Bracket below = AroundAzimuth(rings_[lower], azimuth);
  const Bracket above = AroundAzimuth(rings_[upper], azimuth);
  blend[0] = {below.first, (1.0 - upperShare) * (1.0 - below.secondShare)};
  blend[1] = {below.second, (1.0 - upperShare) * below.secondShare};
  blend[2] = {above.first, upperShare * (1.0 - above.secondShare)};
  blend[3] = {above.second, upperShare * above.secondShare};
}

void HrtfDataSet::FilterFor(double x, double y, double z, HrtfLength length, HrtfFilter* out) const {
  Share blend[4];
  Around(x, y, z, blend);
  const uint32_t taps = TapCount(length);
  std::vector<float>* outTaps[2] = {&out->left, &out->right};
  double delays[2] = {0.0, 0.0};
  for (int ear = 0; ear < 2; ++ear) {
    outTaps[ear]->assign(taps, 0.0f);
    float* dest = outTaps[ear]->data();
    double wanted = 0.0;
    for (const auto& part : blend) {
      if (part.weight <= 0.0) continue;
      const float weight = static_cast<float>(part.weight);
      const float* source = length == HrtfLength::Full ? part.measurement->taps[ear].data()
                                                       : part.measurement->light[ear].data();
      for (uint32_t i = 0; i < taps; ++i) dest[i] += weight * source[i];
      delays[ear] += part.weight * part.measurement->delayFrames[ear];
      wanted += part.weight * part.measurement->energy[ear];
    }
    const float gain = KeptEnergyGain(wanted, EnergyOf(dest, taps));
    for (uint32_t i = 0; i < taps; ++i) dest[i] *= gain;
  }
  out->leftDelayFrames = static_cast<uint32_t>(std::lround(delays[0]));
  out->rightDelayFrames = static_cast<uint32_t>(std::lround(delays[1]));
}

void HrtfDataSet::SpectraFor(double x, double y, double z, SpectralFilter* out, uint32_t delayFrames[2]) const {
  Share blend[4];
  Around(x, y, z, blend);
  // One pass over the four measurements' spectra together: each bin read
  // once from each and written once.
  const CompactBins* spectra[4];
  float weights[4];
  float binWeights[4];  // the 1/N the kept bins leave out
  double delays[2] = {0.0, 0.0};
  int heaviest = 0;
  for (int part = 0; part < 4; ++part) {
    if (blend[part].weight > blend[heaviest].weight) heaviest = part;
  }
  for (int part = 0; part < 4; ++part) {
    const double weight = std::max(blend[part].weight, 0.0);
    // A measurement without weight reads one that is read anyway.
    spectra[part] = &blend[weight > 0.0 ? part : heaviest].measurement->spectra;
    weights[part] = static_cast<float>(weight);
    binWeights[part] = static_cast<float>(weight / kConvolutionFftSize);
    for (int ear = 0; ear < 2; ++ear) delays[ear] += weight * blend[part].measurement->delayFrames[ear];
  }
  const size_t bins = spectra[0]->re.size();
  out->partitionCount = spectra[0]->partitionCount;
  out->re.resize(bins);
  out->im.resize(bins);
  const auto blendHalves = Kernels().blendHalves;
  const uint16_t* const re[4] = {spectra[0]->re.data(), spectra[1]->re.data(), spectra[2]->re.data(),
                                 spectra[3]->re.data()};
  const uint16_t* const im[4] = {spectra[0]->im.data(), spectra[1]->im.data(), spectra[2]->im.data(),
                                 spectra[3]->im.data()};
  blendHalves(re, binWeights, bins, out->re.data());
  blendHalves(im, binWeights, bins, out->im.data());
  for (int ear = 0; ear < 2; ++ear) {
    std::vector<float>& head = out->reversedHead[ear];
    head.assign(kConvolutionBlockFrames, 0.0f);
    for (int part = 0; part < 4; ++part) {
      const float weight = weights[part];
      const float* __restrict from = spectra[part]->reversedHead[ear].data();
      float* __restrict to = head.data();
      for (uint32_t i = 0; i < kConvolutionBlockFrames; ++i) to[i] += weight * from[i];
    }
    out->tail[ear].resize(kConvolutionBlockFrames);
  }
  KeepEnergies(blend, out);
  out->tailBlock = UINT64_MAX;
  delayFrames[0] = static_cast<uint32_t>(std::lround(delays[0]));
  delayFrames[1] = static_cast<uint32_t>(std::lround(delays[1]));
}

void HrtfDataSet::KeepEnergies(const Share blend[4], SpectralFilter* filter) const {
  // The blend's energy per ear from the measurements' taps, which the
  // spectra hold: a pass over a response's taps costs less than one over
  // its spectra, where the ears share each bin.
  // A part without weight adds nothing; fullTaps_ is whole vectors of 8, so
  // eight running sums let the loop run a vector at a time.
  double blended[2] = {0.0, 0.0};
  for (int ear = 0; ear < 2; ++ear) {
    const float* __restrict taps[4];
    float w[4];
    for (int part = 0; part < 4; ++part) {
      taps[part] = blend[part].measurement->taps[ear].data();
      w[part] = static_cast<float>(std::max(blend[part].weight, 0.0));
    }
    float sums[8] = {};
    for (uint32_t i = 0; i < fullTaps_; i += 8) {
      for (uint32_t j = 0; j < 8; ++j) {
        const float value = w[0] * taps[0][i + j] + w[1] * taps[1][i + j] + w[2] * taps[2][i + j] +
                            w[3] * taps[3][i + j];
        sums[j] += value * value;
      }
    }
    for (float sum : sums) blended[ear] += sum;
  }
  float gains[2];
  for (int ear = 0; ear < 2; ++ear) {
    double wanted = 0.0;
    for (int part = 0; part < 4; ++part) wanted += std::max(blend[part].weight, 0.0) * blend[part].measurement->energy[ear];
    gains[ear] = KeptEnergyGain(wanted, blended[ear]);
  }
  // Each partition holds the transform of (left + i·right) / N: with Z_m
  // the bin mirroring Z_k, Z'_k = a·Z_k + b·conj Z_m scales left by a + b
  // and right by a - b.
  const size_t bins = filter->re.size();
  const float a = 0.5f * (gains[0] + gains[1]);
  const float b = 0.5f * (gains[0] - gains[1]);
  for (size_t base = 0; base < bins; base += kConvolutionFftSize) {
    float* re = filter->re.data() + base;
    float* im = filter->im.data() + base;
    for (uint32_t k = 0; k < kConvolutionFftSize; ++k) {
      const uint32_t m = mirrorPlaces_[k];
      if (m < k) continue;  // done with its mirror
      const float kRe = re[k], kIm = im[k], mRe = re[m], mIm = im[m];
      re[k] = a * kRe + b * mRe;
      im[k] = a * kIm - b * mIm;
      re[m] = a * mRe + b * kRe;
      im[m] = a * mIm - b * kIm;
    }
  }
  for (int ear = 0; ear < 2; ++ear)
    for (float& tap : filter->reversedHead[ear]) tap *= gains[ear];
}

}  // namespace tavrik::platform
