#include "dsp/response_resampler.h"

#include <algorithm>
#include <cmath>

#include "dsp/vector_kernels.h"

namespace tavrik::platform {
namespace {

// The interpolating filter: 64 taps either side of the point at full band
// (more when the new rate is lower, as the band narrows), a Kaiser window for
// 80 dB of stop band, and a pass band that ends where the transition band
// must start for that stop band to be reached by the lower Nyquist frequency.
// Head responses hold nothing worth keeping that close to Nyquist.
constexpr uint32_t kHalfWidthAtFullBand = 64;
constexpr double kStopBandDb = 80.0;
constexpr double kKaiserBeta = 0.1102 * (kStopBandDb - 8.7);
// The window's transition band at full band, in cycles per input tap.
constexpr double kTransitionAtFullBand = (kStopBandDb - 8.0) / (2.285 * 2.0 * M_PI * 2.0 * kHalfWidthAtFullBand);

// The modified Bessel function of the first kind, order 0, by its series.
double BesselI0(double x) {
  double sum = 1.0;
  double term = 1.0;
  for (int k = 1; k < 100; ++k) {
    const double factor = x / (2.0 * k);
    term *= factor * factor;
    sum += term;
    if (term < sum * 1e-17) break;
  }
  return sum;
}

}  // namespace

ResponseResampler::ResponseResampler(uint32_t fromHz, uint32_t toHz, uint32_t inputLength)
    : inputLength_(inputLength),
      outputLength_(static_cast<uint32_t>((uint64_t{inputLength} * toHz + fromHz - 1) / fromHz)) {
  const double band = std::min(1.0, static_cast<double>(toHz) / fromHz);
  const double cutoff = band * (0.5 - kTransitionAtFullBand / 2.0);  // cycles per input tap
  const uint32_t half = static_cast<uint32_t>(std::ceil(kHalfWidthAtFullBand / band));
  width_ = 2 * half;
  first_.resize(outputLength_);
  weights_.resize(static_cast<size_t>(outputLength_) * width_);
  const double windowScale = 1.0 / BesselI0(kKaiserBeta);
  for (uint32_t n = 0; n < outputLength_; ++n) {
    // Output tap n lies at input position n · fromHz / toHz, kept exact as a
    // whole tap and a fraction; it reads the taps from whole - half + 1 to
    // whole + half.
    const uint64_t position = uint64_t{n} * fromHz;
    const int64_t whole = static_cast<int64_t>(position / toHz);
    const double fraction = static_cast<double>(position % toHz) / toHz;
    first_[n] = static_cast<uint32_t>(whole - half + 1 + width_);
    float* weights = weights_.data() + static_cast<size_t>(n) * width_;
    for (uint32_t j = 0; j < width_; ++j) {
      const double offset = fraction + (static_cast<double>(half) - 1.0 - j);  // the point less the tap
      const double x = offset / half;
      double weight = 0.0;
      if (std::fabs(x) < 1.0) {
        const double phase = M_PI * 2.0 * cutoff * offset;
        const double sinc = phase == 0.0 ? 1.0 : std::sin(phase) / phase;
        weight = 2.0 * cutoff * sinc * BesselI0(kKaiserBeta * std::sqrt(1.0 - x * x)) * windowScale;
      }
      weights[j] = static_cast<float>(weight);
    }
  }
}

void ResponseResampler::Resample(const float* in, float* out) const {
  // Silence either side, so every output tap reads width_ taps.
  std::vector<float> padded(inputLength_ + 2 * static_cast<size_t>(width_), 0.0f);
  std::copy(in, in + inputLength_, padded.begin() + width_);
  const auto dot = Kernels().dotProduct;
  for (uint32_t n = 0; n < outputLength_; ++n) {
    const float* taps = padded.data() + first_[n];
    const float* weights = weights_.data() + static_cast<size_t>(n) * width_;
    out[n] = dot(taps, weights, width_);
  }
}

}  // namespace tavrik::platform
