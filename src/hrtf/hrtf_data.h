// The measured head-related impulse responses behind the HRTF 3D algorithms:
// a SOFA file (by default the MIT KEMAR set libmysofa installs), read once,
// resampled to an output rate and cut into onset-aligned responses plus an
// onset delay per ear. One copy per output rate, shared by every device at
// that rate and never changed once built, so render threads read it freely.
//
// Directions are in the listener's left-handed frame: x to the right, y up,
// z forward.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dsp/partitioned_convolver.h"

namespace tavrik::platform {

// How much of each measured response a voice is filtered with.
enum class HrtfLength : uint8_t {
  Full,   // the whole measured response from its onset
  Light,  // its first kLightHrtfTaps taps, faded out at the end
};

inline constexpr uint32_t kLightHrtfTaps = 32;

// A filter pair for one direction: taps in time order, and how many frames
// after the earliest onset of the set each ear's response starts.
struct HrtfFilter {
  std::vector<float> left;
  std::vector<float> right;
  uint32_t leftDelayFrames = 0;
  uint32_t rightDelayFrames = 0;
};

class HrtfDataSet {
 public:
  // The set at rateHz, built on first use and kept for the process; null when
  // the data file is missing or cannot be read. Loading takes tens of
  // milliseconds: call it from the engine's threads, never a render thread.
  static std::shared_ptr<const HrtfDataSet> ForRate(uint32_t rateHz);

  // The data file: TAVRIK_HRTF_DATA when set (read once), else libmysofa's
  // default set.
  static std::string DataPath();

  // Tests only: reads the data from path from now on (empty: back to the
  // environment or the default) and drops every set built so far. Devices
  // that hold a set keep it.
  static void SetDataPathForTests(const std::string& path);

  uint32_t RateHz() const { return rateHz_; }
  uint32_t TapCount(HrtfLength length) const { return length == HrtfLength::Full ? fullTaps_ : kLightHrtfTaps; }
  // The largest onset delay of any response, in frames.
  uint32_t MaxDelayFrames() const { return maxDelayFrames_; }

  // The response towards a direction (need not be normalised; zero gives
  // straight ahead), blended from the four nearest measurements on the two
  // elevation rings around it. Delays are blended and rounded to frames.
  void FilterFor(double x, double y, double z, HrtfLength length, HrtfFilter* out) const;
  // The same blend of whole responses, without their delays, in the FFT
  // convolver's form: made from each measurement's spectra, kept from the
  // load, so no transform runs. delayFrames gets each ear's delay, as
  // FilterFor gives it, for the caller to apply.
  void SpectraFor(double x, double y, double z, SpectralFilter* out, uint32_t delayFrames[2]) const;

  // A measurement's whole responses in the convolver's form (SpectralFilter's
  // partitions), each bin times kConvolutionFftSize, as a half.
  struct CompactBins {
    uint32_t partitionCount = 0;
    std::vector<uint16_t> re, im;
    std::vector<float> reversedHead[2];
  };
  struct Measurement {
    float azimuthDegrees;  // clockwise seen from above: 90 is to the right
    uint32_t delayFrames[2];
    std::vector<float> taps[2];   // the whole response, fullTaps_ long
    std::vector<float> light[2];  // kLightHrtfTaps long
    CompactBins spectra;          // of taps, both ears
    double energy[2];             // of taps (and of light, which keeps it)
  };
  struct Ring {
    float elevationDegrees;
    std::vector<Measurement> measurements;  // sorted by azimuth, 0 <= azimuth < 360
  };

  // Built by the loader only.
  HrtfDataSet(uint32_t rateHz, uint32_t fullTaps, uint32_t maxDelayFrames, std::vector<Ring> rings);

 private:
  uint32_t rateHz_;
  uint32_t fullTaps_;
  uint32_t maxDelayFrames_;
  struct Share {
    const Measurement* measurement;
    double weight;
  };
  // The four measurements around a direction and their weights.
  void Around(double x, double y, double z, Share blend[4]) const;
  // Scales each ear of a blend of the measurements' spectra to the blend of
  // their energies.
  void KeepEnergies(const Share blend[4], SpectralFilter* filter) const;

  std::vector<Ring> rings_;  // sorted by elevation, lowest first
  // The place of bin N - k of the convolver's transform, for the place of bin k.
  std::vector<uint32_t> mirrorPlaces_;
};

}  // namespace tavrik::platform
