// The EAX paths of one 3D voice: its direct path (Direct, DirectHF,
// obstruction, occlusion, the cone's OutsideVolumeHF and air absorption) and
// its send to the device's room (Room, RoomHF, occlusion, exclusion and room
// rolloff). Both shelve at the room's HFReference with one shared split
// filter, so a voice costs one lowpass and a few multiplies per frame.
// Render thread only.
#pragma once

#include <cstdint>

#include "platform/device_types.h"
#include "platform/eax_records.h"
#include "platform/eax_shelf.h"

namespace tavrik::platform {

struct EaxVoiceTargets {
  float directGain = 1.0f;  // broadband, applied with the voice's pan gains
  float directHF = 1.0f;    // shelf g of the direct path
  float sendGain = 0.0f;    // broadband level of the room send
  float sendHF = 1.0f;      // shelf g of the room send
};

// A value ramped linearly over a few milliseconds.
struct RampedValue {
  float current = 0.0f;
  float target = 0.0f;
  float step = 0.0f;
  uint32_t framesLeft = 0;

  void Retarget(float value, uint32_t rampFrames);
  float Next() {
    if (framesLeft == 0) return current;
    current = --framesLeft == 0 ? target : current + step;
    return current;
  }
};

struct VoiceEaxMix {
  BiquadState split;
  RampedValue directHF;
  RampedValue sendGain;
  RampedValue sendHF;
};

// Levels of the voice's paths from its EAX values, its 3D placement and the
// room around the listener. bufferGain is the buffer's own volume.
EaxVoiceTargets ComputeEaxVoiceTargets(const EaxBuffer3& voice, const EaxListener3& room, const DS3DBUFFER& buffer,
                                       const DS3DLISTENER& listener, float bufferGain);

void RetargetEaxVoice(VoiceEaxMix* mix, const EaxVoiceTargets& targets, uint32_t rampFrames);

// Shelves mono (frameCount frames) in place into the direct signal and adds
// the room send into send.
void RunEaxVoicePaths(const Biquad& split, VoiceEaxMix* mix, float* mono, uint32_t frameCount, float* send);

// 4-point cubic resampling of a mono source into out (the mixer's own
// interpolator, without the mix): source holds frames from one before the
// first position.
void ResampleMono(const float* source, uint32_t startFraction, uint64_t stepFixed, uint32_t frameCount, float* out);

}  // namespace tavrik::platform
