#include "hrtf/diffuse_field_equaliser.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "dsp/fft.h"

namespace tavrik::platform {
namespace {

// Long enough that the filter's own ringing and the response it shapes fit
// without wrapping round, and the lowest equalised band spans several bins.
uint32_t TransformSize(uint32_t lengthTaps, uint32_t rateHz) {
  const uint32_t wanted = std::max({2 * lengthTaps, 4096u, static_cast<uint32_t>(rateHz / 8)});
  uint32_t size = 64;
  while (size < wanted) size *= 2;
  return size;
}

}  // namespace

bool EqualiseDiffuseField(float* responses, uint32_t responseCount, uint32_t lengthTaps, uint32_t measuredRateHz,
                          uint32_t rateHz) {
  if (responseCount == 0 || lengthTaps == 0 || rateHz == 0) return false;
  const uint32_t size = TransformSize(lengthTaps, rateHz);
  const uint32_t half = size / 2;
  const Fft fft(size);
  std::vector<float> re(size), im(size);
  std::vector<uint32_t> binAt(size);  // where each bin lands, looked up once
  for (uint32_t k = 0; k < size; ++k) binAt[k] = fft.BinIndex(k);

  // Two responses go through each transform, one as its real part and one
  // as its imaginary part: the load takes half the transforms.
  auto loadPair = [&](uint32_t r) {
    std::fill(re.begin(), re.end(), 0.0f);
    std::fill(im.begin(), im.end(), 0.0f);
    const float* first = responses + static_cast<size_t>(r) * lengthTaps;
    std::copy(first, first + lengthTaps, re.begin());
    if (r + 1 < responseCount) std::copy(first + lengthTaps, first + 2 * lengthTaps, im.begin());
  };

  // Mean power of every bin over the set. With Z the transform of x + iy,
  // |X_k|² + |Y_k|² = (|Z_k|² + |Z_N-k|²) / 2.
  std::vector<double> power(half + 1, 0.0);
  for (uint32_t r = 0; r < responseCount; r += 2) {
    loadPair(r);
    fft.Forward(re.data(), im.data());
    for (uint32_t k = 0; k <= half; ++k) {
      const uint32_t at = binAt[k];
      const uint32_t mirror = binAt[(size - k) % size];
      power[k] += 0.5 * (static_cast<double>(re[at]) * re[at] + static_cast<double>(im[at]) * im[at] +
                         static_cast<double>(re[mirror]) * re[mirror] + static_cast<double>(im[mirror]) * im[mirror]);
    }
  }
  double total = 0.0;
  for (double& p : power) {
    p /= responseCount;
    total += p;
  }
  if (!(total > 0.0)) return false;

  // Smoothed over a third of an octave around each bin, inverted towards one
  // half per ear, bounded, and held beyond the measured band.
  std::vector<double> sums(half + 2, 0.0);
  for (uint32_t k = 0; k <= half; ++k) sums[k + 1] = sums[k] + power[k];
  const double binHz = static_cast<double>(rateHz) / size;
  const uint32_t lowBin = std::max<uint32_t>(1, static_cast<uint32_t>(std::ceil(kLowestEqualisedHz / binHz)));
  const double highHz = 0.4 * std::min(measuredRateHz, rateHz);
  const uint32_t highBin = std::clamp<uint32_t>(static_cast<uint32_t>(highHz / binHz), lowBin, half);
  const double limit = kEqualiserLimitDb * std::log(10.0) / 20.0;  // in nepers
  std::vector<double> logGain(half + 1);
  for (uint32_t k = lowBin; k <= highBin; ++k) {
    const uint32_t from = std::max<uint32_t>(1, static_cast<uint32_t>(std::floor(k * std::pow(2.0, -1.0 / 6))));
    const uint32_t to = std::min<uint32_t>(half, static_cast<uint32_t>(std::ceil(k * std::pow(2.0, 1.0 / 6))));
    const double smoothed = (sums[to + 1] - sums[from]) / (to + 1 - from);
    const double gain = smoothed > 0.0 ? 0.5 * std::log(0.5 / smoothed) : limit;
    logGain[k] = std::clamp(gain, -limit, limit);
  }
  for (uint32_t k = 0; k < lowBin; ++k) logGain[k] = logGain[lowBin];
  for (uint32_t k = highBin + 1; k <= half; ++k) logGain[k] = logGain[highBin];

  // Minimum phase from the real cepstrum: the log gain's cepstrum folded
  // onto positive times gives the log of the minimum-phase response.
  std::fill(im.begin(), im.end(), 0.0f);
  for (uint32_t k = 0; k < size; ++k) re[binAt[k]] = static_cast<float>(logGain[k <= half ? k : size - k]);
  fft.Inverse(re.data(), im.data());
  const float unscale = 1.0f / static_cast<float>(size);
  for (uint32_t n = 0; n < size; ++n) {
    const float fold = n == 0 || n == half ? 1.0f : n < half ? 2.0f : 0.0f;
    re[n] *= fold * unscale;
    im[n] = 0.0f;
  }
  fft.Forward(re.data(), im.data());
  std::vector<float> filterRe(size), filterIm(size);  // in the transform's order
  for (uint32_t i = 0; i < size; ++i) {
    const double magnitude = std::exp(static_cast<double>(re[i]));
    filterRe[i] = static_cast<float>(magnitude * std::cos(im[i]));
    filterIm[i] = static_cast<float>(magnitude * std::sin(im[i]));
  }

  // Every response through the filter, cut back to its own length. The
  // filter is real in time, so a pair's parts come out filtered apart.
  for (uint32_t r = 0; r < responseCount; r += 2) {
    float* response = responses + static_cast<size_t>(r) * lengthTaps;
    loadPair(r);
    fft.Forward(re.data(), im.data());
    for (uint32_t i = 0; i < size; ++i) {
      const float a = re[i], b = im[i];
      re[i] = a * filterRe[i] - b * filterIm[i];
      im[i] = a * filterIm[i] + b * filterRe[i];
    }
    fft.Inverse(re.data(), im.data());
    for (uint32_t n = 0; n < lengthTaps; ++n) response[n] = re[n] * unscale;
    if (r + 1 < responseCount)
      for (uint32_t n = 0; n < lengthTaps; ++n) response[lengthTaps + n] = im[n] * unscale;
  }
  return true;
}

}  // namespace tavrik::platform
