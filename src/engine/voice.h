// Operations on one voice of the channel table, by slot index. Every one runs
// under the engine lock (from an export, or from the update thread's pass)
// and returns false when the slot has no buffer or the device refuses.
#pragma once

#include <cstdint>
#include <optional>

#include "engine/engine.h"

namespace tavrik::engine {

// The sound's format as a device buffer holds it: 2 channels for a 2D voice,
// 1 for a 3D voice, the sound's own rate and sample width.
platform::WAVEFORMATEX VoiceBufferFormat(const source::PcmFormat& sound, uint16_t channels);

// Make the slot's device buffer for a sound of lengthFrames: static when the
// sound is shorter than two halves of bufferSizeMilliseconds, else a double
// buffer of two halves. 3D buffers also get their 3D interface, property sets
// and the 3D parameters the device starts them with.
bool CreateBuffer2D(Engine& engine, int32_t slot, const source::PcmFormat& sound, uint32_t lengthFrames,
                    int32_t bufferSizeMilliseconds, int32_t useHardware);
bool CreateBuffer3D(Engine& engine, int32_t slot, const source::PcmFormat& sound, uint32_t lengthFrames,
                    int32_t bufferSizeMilliseconds, int32_t useAlgorithm, int32_t eaxLevel, int32_t useHardware);

bool VoiceStart(Engine& engine, int32_t slot);
bool VoiceStop(Engine& engine, int32_t slot);
// flag nonzero pauses a playing voice; 0 resumes a paused one.
bool VoicePause(Engine& engine, int32_t slot, int32_t flag);
// Releases the buffer and its interfaces; the slot becomes free.
void VoiceRelease(Engine& engine, int32_t slot);
// Releases the buffer and its interfaces only; the slot keeps its state.
void VoiceDropBuffer(Engine& engine, int32_t slot);
// Gives a voice without buffer a new one, made as for a new voice of its
// kind, puts the settings back (the last 3D record the device took where the
// stored one was refused) and moves to range start + fromRangeStart, which
// restarts a playing voice.
bool VoiceMakeBufferAgain(Engine& engine, int32_t slot, const VoiceSettings& settings, uint32_t fromRangeStart);
// A static buffer that loops over a range holds exactly the range, any other
// the whole sound: after a change of range or loop, a static buffer of the
// other length is made again, at range start + fromRangeStart. False leaves
// the voice without buffer, for the next pass to free.
bool VoiceFitStaticBuffer(Engine& engine, int32_t slot, uint32_t fromRangeStart);

// Each stores the value, then sends it. Pan is 0 (left) to 100 (right).
bool VoiceSetVolume(Engine& engine, int32_t slot, int32_t hundredthsDb);
bool VoiceSetFrequency(Engine& engine, int32_t slot, int32_t hz);
bool VoiceSetPan(Engine& engine, int32_t slot, int32_t pan);
// Read from the device.
bool VoiceGetVolume(Engine& engine, int32_t slot, int32_t& hundredthsDb);
bool VoiceGetFrequency(Engine& engine, int32_t slot, int32_t& hz);
bool VoiceGetPan(Engine& engine, int32_t slot, int32_t& pan);

// Writes sound into half 0 or 1 of a streaming buffer, or the whole of a
// static one, from the read position; wraps at the range end when looping,
// writes silence after it otherwise; stops the voice once its silence is
// reached.
bool VoiceRefill(Engine& engine, int32_t slot, uint32_t half);

// The 3D settings of a voice, any subset. Settings that are absent, and
// distances of 0.0, leave the stored value as it is. The cone's angles and
// outside volume are set whenever given, 0 included: an inside angle of 0 and
// a full outside volume (0) are settings a caller must be able to return to.
struct Voice3DChange {
  std::optional<platform::DsVector> position;
  std::optional<platform::DsVector> velocity;
  std::optional<platform::DsVector> orientation;
  std::optional<uint32_t> insideConeAngle;
  std::optional<uint32_t> outsideConeAngle;
  std::optional<int32_t> outsideVolumeHundredthsDb;
  float minDistance = 0.0f;
  float maxDistance = 0.0f;
};
// True when nothing changed or the device accepted the whole record; the
// stored record keeps the new values either way.
bool VoiceSet3D(Engine& engine, int32_t slot, const Voice3DChange& change, uint32_t apply);
// The stored 3D record; false for a voice without a 3D buffer.
bool VoiceGet3D(Engine& engine, int32_t slot, platform::DS3DBUFFER& out);

// The update thread's view of a voice.
// Reads the buffer's status (restoring a lost buffer) and brings the state
// in line with it.
bool VoicePoll(Engine& engine, int32_t slot);
// Poll, free a stopped voice, refill the half the play cursor has left, and
// mute a 3D voice beyond its maximum distance from the listener. False ends
// the voice.
bool VoiceService(Engine& engine, int32_t slot, const platform::DsVector& listenerPosition);
// Calls the voice's worker when its interval has passed; 0 ends the voice.
void VoiceRunWorker(Engine& engine, int32_t slot, uint32_t nowMilliseconds);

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

}  // namespace tavrik::engine
