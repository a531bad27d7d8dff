// The room as the mixer runs it: a ListenerReverb whose changes are heard
// without a click. A new room changes delay lengths, line gains and filters
// at once, which would jump the tail; instead a second reverb takes the new
// values, starts from silence with its input fading in, and the output
// crossfades to it over 50 ms while the old tail, still fed, fades out.
// A room turned off (Room at its minimum) lets the old tail ring on and fade
// out over its decay time (at most two seconds) rather than cutting it.
//
// Render thread only. Changes that come during a crossfade wait for its end;
// only the latest is kept.
#pragma once

#include <cstdint>
#include <vector>

#include "device_records/eax_records.h"
#include "mixer/listener_reverb.h"

namespace tavrik::platform {

class CrossfadedReverb {
 public:
  explicit CrossfadedReverb(uint32_t maxFrames);

  void Configure(const EaxListener3& room, uint32_t rateHz, uint32_t rampFrames);
  // Adds frameCount (at most maxFrames) frames of wet stereo into the mix.
  void Process(const float* send, uint32_t frameCount, float* mix);
  // Nothing rings: a pass without room sends may skip Process.
  bool Idle() const { return !fading_ && reverbs_[active_].Idle(); }

 private:
  // Outside a crossfade: ramps, fades out or crossfades to the new room.
  void Apply(const EaxListener3& room, uint32_t rampFrames);

  ListenerReverb reverbs_[2];
  int active_ = 0;
  uint32_t rateHz_ = 0;
  EaxListener3 room_{};  // the values the active reverb rings with

  bool fading_ = false;
  uint32_t fadeFrames_ = 0;
  uint32_t fadeDone_ = 0;
  bool hasPending_ = false;
  EaxListener3 pending_{};
  uint32_t pendingRampFrames_ = 0;

  std::vector<float> outgoing_, incoming_;  // the two outputs, stereo
  std::vector<float> rampedSend_;           // the send fading into the new room
};

}  // namespace tavrik::platform
