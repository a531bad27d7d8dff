// What the exports may ask of one voice, by slot index: its state and
// settings read from the engine's own records, and the operations that
// change it. Every function runs under the engine lock (from an export, or
// from the update thread's pass) and those returning bool return false when
// the slot has no buffer or the device refuses.
#pragma once

#include <cstdint>
#include <optional>

#include "engine/engine_control.h"

namespace tavrik::engine {

// Called from the update thread with the voice's handle field (0 once the
// voice has stopped) and the user value; 0 ends the voice.
using ChannelWorkerProc = int32_t (*)(int32_t handle, int32_t user);

enum class VoiceState : uint32_t { Free = 0, Playing = 1, Stopped = 2, Paused = 3, Prepared = 4 };

// A copy of what the engine keeps of a voice.
struct VoiceInfo {
  VoiceState state = VoiceState::Free;
  bool is2D = false;
  bool is3D = false;
  bool loop = false;
  int32_t priority = 0;
  int32_t sourceRateHz = 0;
  uint32_t lengthFrames = 0;       // of the voice's range of the sound
  uint32_t soundLengthFrames = 0;  // of the whole sound; 0 for a sound without one
  uint32_t rangeStartFrames = 0;
  uint32_t rangeEndFrames = 0;
  float minDistance = 0.0f;  // 0.0 for a 2D voice
  float maxDistance = 0.0f;
};
VoiceInfo VoiceInfoAt(const Engine& engine, int32_t slot);

bool VoiceStart(Engine& engine, int32_t slot);
bool VoiceStop(Engine& engine, int32_t slot);
// flag nonzero pauses a playing voice; 0 resumes a paused one.
bool VoicePause(Engine& engine, int32_t slot, int32_t flag);

// Each stores the value, then sends it. Pan is 0 (left) to 100 (right).
bool VoiceSetVolume(Engine& engine, int32_t slot, int32_t hundredthsDb);
bool VoiceSetFrequency(Engine& engine, int32_t slot, int32_t hz);
bool VoiceSetPan(Engine& engine, int32_t slot, int32_t pan);
// Read from the device.
bool VoiceGetVolume(Engine& engine, int32_t slot, int32_t& hundredthsDb);
bool VoiceGetFrequency(Engine& engine, int32_t slot, int32_t& hz);
bool VoiceGetPan(Engine& engine, int32_t slot, int32_t& pan);

void VoiceSetPriority(Engine& engine, int32_t slot, int32_t priority);
// A static buffer takes a new looping flag only when it is played again, so a
// playing voice pauses and resumes around the change; a streaming voice reads
// the loop bit at its next refill. A static buffer looping over a range is
// made again to hold just the range; false when that failed (the voice is
// left without buffer, for the next pass to free).
bool VoiceSetLoop(Engine& engine, int32_t slot, bool loop);
// A null worker removes the one installed.
void VoiceSetWorker(Engine& engine, int32_t slot, ChannelWorkerProc worker, int32_t user,
                    uint32_t intervalMilliseconds);

// Position and range, in sample frames of the sound.
// Moves the read position to range start + frames (not checked against the
// range), refills from there and restarts a playing voice.
bool VoiceSetPlayPosition(Engine& engine, int32_t slot, uint32_t frames);
// A prepared voice is where it will start (0, or where it was moved); a
// stopped one is at 0; a voice without buffer reports the position it had
// when it lost it.
bool VoiceGetPlayPosition(Engine& engine, int32_t slot, uint32_t& frames);
// Both ends are cut to the length; equal ends are refused.
bool VoiceSetFragment(Engine& engine, int32_t slot, uint32_t a, uint32_t b);

// The 3D settings of a voice, any subset. Settings that are absent, and
// distances of 0.0, leave the stored value as it is. The cone's angles and
// outside volume are set whenever given, 0 included: an inside angle of 0 and
// a full outside volume (0) are settings a caller must be able to return to.
struct Voice3DChange {
  std::optional<Vector3> position;
  std::optional<Vector3> velocity;
  std::optional<Vector3> orientation;
  std::optional<uint32_t> insideConeAngle;
  std::optional<uint32_t> outsideConeAngle;
  std::optional<int32_t> outsideVolumeHundredthsDb;
  float minDistance = 0.0f;
  float maxDistance = 0.0f;
};
// Sent with the listener's apply flag (deferred in listener mode 1). True when
// nothing changed or the device accepted the whole record; the stored record
// keeps the new values either way.
bool VoiceSet3D(Engine& engine, int32_t slot, const Voice3DChange& change);

// The stored 3D settings of a voice.
struct Voice3DSettings {
  Vector3 position;
  Vector3 velocity;
  Vector3 orientation;
  uint32_t insideConeAngle = 0;
  uint32_t outsideConeAngle = 0;
  int32_t outsideVolumeHundredthsDb = 0;
  float minDistance = 0.0f;
  float maxDistance = 0.0f;
};
// False for a voice without a 3D buffer.
bool VoiceGet3DSettings(Engine& engine, int32_t slot, Voice3DSettings& out);

}  // namespace tavrik::engine
