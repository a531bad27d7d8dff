// Shelving filters of the EAX paths, built so that a level change is a plain
// gain: a 2nd-order Butterworth lowpass L with fixed poles splits the signal,
// and the shelf is L + g·(x − L) (high shelf) or g·L + (x − L) (low shelf).
// Ramping g sample by sample changes the level without clicks, and one
// lowpass serves every path that shelves at the same frequency. The lowpass
// sits two octaves from the reference frequency, and g is solved so the
// shelf has exactly the asked gain at the reference.
#pragma once

#include <cstdint>

namespace tavrik::platform {

struct Biquad {
  float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
};

struct BiquadState {
  float z1 = 0.0f;
  float z2 = 0.0f;
};

// Transposed direct form II.
inline float RunBiquad(const Biquad& f, BiquadState& s, float x) {
  const float y = f.b0 * x + s.z1;
  s.z1 = f.b1 * x - f.a1 * y + s.z2;
  s.z2 = f.b2 * x - f.a2 * y;
  return y;
}

// The reference frequency is kept below 0.45 × the rate.
float ClampReferenceHz(float referenceHz, float rateHz);

// The lowpass of a high shelf at referenceHz (its corner two octaves below,
// on the warped scale) and of a low shelf (corner two octaves above).
Biquad HighShelfSplit(float referenceHz, float rateHz);
Biquad LowShelfSplit(float referenceHz, float rateHz);

// g for a linear gain at the reference frequency. Gains below what the shape
// reaches at the reference (about -33 dB for the high shelf, -9 dB for the
// low one) keep falling beyond it, towards silence.
float HighShelfGain(float gainAtReference);
float LowShelfGain(float gainAtReference);

// Power response of the shelves with gain g at a frequency, given as the
// ratio of its warped frequency to the reference's (tan(π f/rate) /
// tan(π reference/rate)).
float HighShelfPower(float g, float warpedRatio);
float LowShelfPower(float g, float warpedRatio);

// tan(π f / rate), the bilinear transform's frequency scale.
double WarpedFrequency(double hz, double rateHz);

// Linear amplitude of a level in millibels; no upper clamp (EAX levels go
// above 0).
float AmplitudeOfMillibels(float millibels);

}  // namespace tavrik::platform
