// The EAX paths of one 3D voice: its direct path (Direct, DirectHF,
// obstruction, occlusion, the cone's OutsideVolumeHF and air absorption) and
// its send to the device's room (Room, RoomHF, occlusion, exclusion and room
// rolloff). Both shelve at the room's HFReference. A shelf is g·x + (1−g)·L(x)
// with L a lowpass shared by every voice, and L is linear: so each voice adds
// g·x to its bus and (1−g)·x to the bus's low side, and L runs once per pass
// on the sum. A voice costs a few multiply-adds per frame and no filter.
// Render thread only.
#pragma once

#include <cstdint>

#include "device_records/device_types.h"
#include "device_records/eax_records.h"
#include "dsp/eax_shelf.h"
#include "mixer/voice.h"

namespace tavrik::platform {

struct EaxVoiceTargets {
  float directGain = 1.0f;  // broadband, applied with the voice's pan gains
  float directHF = 1.0f;    // shelf g of the direct path
  float sendGain = 0.0f;    // broadband level of the room send
  float sendHF = 1.0f;      // shelf g of the room send
};



// Levels of the voice's paths from its EAX values, its 3D placement and the
// room around the listener. bufferGain is the buffer's own volume.
EaxVoiceTargets ComputeEaxVoiceTargets(const EaxBuffer3& voice, const EaxListener3& room, const DS3DBUFFER& buffer,
                                       const DS3DLISTENER& listener, float bufferGain);

// Sets the ramps of the direct path's low side (from the voice's direct
// gains left and right, before its shelf) and of its send; returns the shelf
// g the voice's own ramp takes on left and right.
float RetargetEaxVoice(VoiceEaxMix* mix, const EaxVoiceTargets& targets, float left, float right,
                       uint32_t rampFrames);

// 4-point cubic resampling of a mono source into out (the mixer's own
// interpolator, without the mix): source holds frames from one before the
// first position.
void ResampleMono(const float* source, uint32_t startFraction, uint64_t stepFixed, uint32_t frameCount, float* out);

}  // namespace tavrik::platform
