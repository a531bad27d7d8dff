// The room around the listener: one reverb per device, run once per pass on
// the sum of the voices' room sends, adding its stereo output to the mix.
//
//   send -> RoomHF/RoomLF shelves -> pre-delay line
//     early reflections: a tap line from ReflectionsDelay (Moorer's tapped
//       delay), spread by EnvironmentSize, panned by ReflectionsPan;
//     late reverb from ReflectionsDelay + ReverbDelay: echo comb (EchoTime,
//       EchoDepth), Schroeder all-passes (EnvironmentDiffusion), then an
//       8-line feedback delay network (Jot) with a Hadamard matrix; each line
//       has the gain that gives DecayTime and shelves at HFReference and
//       LFReference for DecayHFRatio and DecayLFRatio; its output is taken
//       where the lines are written, so the tail starts on time; panned by
//       ReverbPan and slowly pitch-modulated by ModulationTime/Depth.
//   Room scales both outputs, so a room turned off goes quiet without a click
//   and then costs nothing.
//
// Levels are energies against the dry sound: the reflections carry
// Room + Reflections, the tail Room + Reverb (millibels). Render thread only.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "device_records/eax_records.h"
#include "dsp/eax_shelf.h"
#include "mixer/voice_eax_path.h"

namespace tavrik::platform {

class ListenerReverb {
 public:
  static constexpr int kLines = 8;
  static constexpr int kTaps = 8;
  static constexpr int kDiffusers = 4;

  // New parameters, at the output rate; a new rate clears the room.
  void Configure(const EaxListener3& room, uint32_t rateHz, uint32_t rampFrames);
  // Adds frameCount frames of wet stereo, made from the mono room send,
  // into the interleaved mix.
  void Process(const float* send, uint32_t frameCount, float* mix);
  void Clear();
  // The output is silent and the state clear: Process does nothing.
  bool Idle() const { return idle_; }
  // Ramps both outputs to silence over frameCount frames, the room's values
  // otherwise kept; the reverb goes idle at the end.
  void FadeOut(uint32_t frameCount);

 private:
  struct Ring {
    std::vector<float> data;
    uint32_t mask = 0;
    void Allocate(uint32_t minimumFrames);
    float& At(uint32_t index) { return data[index & mask]; }
  };

  void Allocate(uint32_t rateHz);

  uint32_t rateHz_ = 0;
  bool idle_ = true;  // the output gain is 0 and the state is clear

  Biquad inputHFSplit_, inputLFSplit_;
  BiquadState inputHFState_, inputLFState_;
  float inputHF_ = 1.0f, inputLF_ = 1.0f;
  bool inputLFActive_ = false;

  Ring input_;
  uint32_t position_ = 0;
  std::array<uint32_t, kTaps> tapDelay_{};
  std::array<float, kTaps> tapLeft_{}, tapRight_{};
  RampedValue earlyLeft_, earlyRight_, lateLeft_, lateRight_;
  uint32_t lateDelay_ = 0;

  Ring echo_;
  uint32_t echoDelay_ = 1;
  float echoFeedback_ = 0.0f, echoInput_ = 1.0f;

  std::array<Ring, kDiffusers> diffusers_;
  std::array<uint32_t, kDiffusers> diffuserDelay_{};
  float diffusion_ = 0.0f;

  Ring injection_;
  std::array<uint32_t, kLines> injectionDelay_{};

  std::array<Ring, kLines> lines_;
  std::array<uint32_t, kLines> lineDelay_{};
  std::array<float, kLines> lineGain_{}, lineHF_{}, lineLF_{};
  std::array<BiquadState, kLines> lineHFState_{}, lineLFState_{};
  Biquad loopHFSplit_, loopLFSplit_;
  bool loopLFActive_ = false;

  Ring modulationLeft_, modulationRight_;
  float modulationPhase_ = 0.0f, modulationStep_ = 0.0f, modulationFrames_ = 0.0f;
};

}  // namespace tavrik::platform
