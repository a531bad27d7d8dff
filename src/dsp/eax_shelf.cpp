/*
 * Builds the fixed lowpass that splits each shelf, solves the gain g that makes a shelf reach a
 * requested level at its reference frequency, and gives the matching power responses and a
 * millibel-to-amplitude conversion. Frequencies go through the bilinear transform's tan warp, with
 * the split corner a factor of kSplitRatio from the reference on that scale.
 */
#include "dsp/eax_shelf.h"

#include <algorithm>
#include <cmath>

namespace tavrik::platform {
namespace {

// The lowpass corner stands this far from the reference on the warped scale.
constexpr double kSplitRatio = 4.0;

// Bilinear-transform Butterworth at warped corner k; the coefficients give a gain of exactly 1 at
// DC.
Biquad ButterworthLowpass(double warpedCorner) {
  const double k = warpedCorner;
  const double norm = 1.0 / (1.0 + M_SQRT2 * k + k * k);
  Biquad f;
  f.b0 = static_cast<float>(k * k * norm);
  f.b1 = 2.0f * f.b0;
  f.b2 = f.b0;
  f.a1 = static_cast<float>(2.0 * (k * k - 1.0) * norm);
  f.a2 = static_cast<float>((1.0 - M_SQRT2 * k + k * k) * norm);
  return f;
}

// |1 + g(s² + √2 s)|² / |s² + √2 s + 1|² at s = j·r (r: frequency over corner).
double HighPower(double g, double r) {
  const double r2 = r * r;
  const double num = (1.0 - g * r2) * (1.0 - g * r2) + 2.0 * g * g * r2;
  const double den = (1.0 - r2) * (1.0 - r2) + 2.0 * r2;
  return num / den;
}

// |g + s² + √2 s|² / |s² + √2 s + 1|² at s = j·w.
double LowPower(double g, double w) {
  const double w2 = w * w;
  const double num = (g - w2) * (g - w2) + 2.0 * w2;
  const double den = (1.0 - w2) * (1.0 - w2) + 2.0 * w2;
  return num / den;
}

}  // namespace

float ClampReferenceHz(float referenceHz, float rateHz) { return std::min(referenceHz, 0.45f * rateHz); }

// Clamping just under Nyquist keeps tan finite.
double WarpedFrequency(double hz, double rateHz) { return std::tan(M_PI * std::min(hz, 0.4999 * rateHz) / rateHz); }

Biquad HighShelfSplit(float referenceHz, float rateHz) {
  return ButterworthLowpass(WarpedFrequency(ClampReferenceHz(referenceHz, rateHz), rateHz) / kSplitRatio);
}

Biquad LowShelfSplit(float referenceHz, float rateHz) {
  // The corner two octaves up, on the warped scale, kept below Nyquist.
  const double corner = WarpedFrequency(ClampReferenceHz(referenceHz, rateHz), rateHz) * kSplitRatio;
  return ButterworthLowpass(std::min(corner, WarpedFrequency(0.45 * rateHz, rateHz)));
}

float HighShelfGain(float gainAtReference) {
  const double t = std::max(0.0f, gainAtReference);
  const double r2 = kSplitRatio * kSplitRatio;
  const double a = r2 * r2 + 2.0 * r2;
  const double d = (1.0 - r2) * (1.0 - r2) + 2.0 * r2;
  // g = r2/a gives the lowest level the shape reaches at the reference (16/288 = 1/18); smaller
  // targets have no real root, so g is scaled linearly to 0, meeting the root at tMin.
  const double gMin = r2 / a;
  const double tMin = std::sqrt(HighPower(gMin, kSplitRatio));
  if (t <= tMin) return static_cast<float>(gMin * t / tMin);
  // Larger root of a·g² − 2·r2·g + 1 − t²·d = 0, that is, HighPower(g, 4) = t².
  return static_cast<float>((r2 + std::sqrt(r2 * r2 - a * (1.0 - t * t * d))) / a);
}

float LowShelfGain(float gainAtReference) {
  const double t = std::max(0.0f, gainAtReference);
  const double w = 1.0 / kSplitRatio;
  const double w2 = w * w;
  const double d = (1.0 - w2) * (1.0 - w2) + 2.0 * w2;
  const double tMin = std::sqrt(LowPower(w2, w));
  // The minimum sits at g = w² = 1/16; below tMin, g falls linearly to 0.
  if (t <= tMin) return static_cast<float>(w2 * t / tMin);
  return static_cast<float>(w2 + std::sqrt(t * t * d - 2.0 * w2));
}

float HighShelfPower(float g, float warpedRatio) { return static_cast<float>(HighPower(g, warpedRatio * kSplitRatio)); }

float LowShelfPower(float g, float warpedRatio) { return static_cast<float>(LowPower(g, warpedRatio / kSplitRatio)); }

float AmplitudeOfMillibels(float millibels) {
  if (millibels <= -10000.0f) return 0.0f;
  // 10^(mB/2000) written as a power of two, with 3.3219… being log2 10; −600 mB gives about 0.50.
  return std::exp2(millibels * (3.3219280949f / 2000.0f));
}

}  // namespace tavrik::platform
