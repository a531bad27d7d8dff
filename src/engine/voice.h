// The engine's own operations on one voice of the channel table, by slot
// index, beside those the exports use (voice_control.h). Every one runs under
// the engine lock (from an export, or from the update thread's pass) and
// returns false when the slot has no buffer or the device refuses.
#pragma once

#include <cstdint>
#include <optional>

#include "engine/engine.h"
#include "engine/voice_control.h"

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

// Writes sound into half 0 or 1 of a streaming buffer, or the whole of a
// static one, from the read position; wraps at the range end when looping,
// writes silence after it otherwise; stops the voice once its silence is
// reached.
bool VoiceRefill(Engine& engine, int32_t slot, uint32_t half);

// VoiceSet3D with an apply flag of the caller's: DS3D_IMMEDIATE or
// DS3D_DEFERRED.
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

}  // namespace tavrik::engine
