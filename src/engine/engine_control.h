// What the exports may ask of the engine as a whole: the lock, the engine's
// settings and the voices taken together. Nothing here names a device type:
// the records are the engine's own, and the device's stay behind the engine
// (the exports cannot include engine.h).
//
// Every function runs under the engine lock unless it says otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace tavrik::engine {

struct Engine;

// The one engine of the process; its state is only reached through the
// functions of the engine module.
Engine& TheEngine();

// Takes the engine lock unless on the update thread; true when it was taken,
// and only then must EngineUnlock follow. Safe from any thread.
bool EngineLock();
void EngineUnlock();

// Milliseconds of the system's monotonic clock, for the log's stamps.
uint32_t ClockMilliseconds();

// A point or direction in the listener's left-handed space.
struct Vector3 {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
};

// Settings of the open engine, read and changed by the engine exports.
int32_t DeviceIndex(const Engine& engine);
int32_t BufferSizeMilliseconds(const Engine& engine);
void SetBufferSizeMilliseconds(Engine& engine, int32_t milliseconds);
// The 3D algorithm of voices created later (0..3), and whether the current
// device offers one.
int32_t Algorithm(const Engine& engine);
bool AlgorithmAvailable(const Engine& engine, int32_t algorithm);
void SetAlgorithm(Engine& engine, int32_t algorithm);

struct HardwareChoice {
  int32_t use2D = 0;
  int32_t use3D = 0;
};
HardwareChoice Hardware(const Engine& engine);
// Stores the choice and rebuilds the device with it. False when the rebuild
// left the engine without a device or a voice without its buffer.
bool SetHardware(Engine& engine, HardwareChoice choice);
// Whether an output device is open (a failed rebuild can leave none).
bool HasOutputDevice(const Engine& engine);

// The device's speaker configuration (low byte); false without a device or
// when the device refuses.
bool SetSpeakerConfig(Engine& engine, uint32_t config);
bool GetSpeakerConfig(Engine& engine, uint32_t& config);

// The live voices, in slot order: every one, or those of one channel group,
// or those started from one sample handle. A voice whose device refuses is
// skipped.
struct VoiceSelection {
  std::optional<int32_t> channelGroupId;  // none: any group
  std::optional<uint32_t> sample;         // none: any sample
};
void PauseVoices(Engine& engine, VoiceSelection selection, int32_t flag);
void StopVoices(Engine& engine, VoiceSelection selection);
void SetVoicesVolume(Engine& engine, VoiceSelection selection, int32_t hundredthsDb);
void SetVoicesFrequency(Engine& engine, VoiceSelection selection, int32_t hz);

// Called from the update thread with the user value; the result is ignored.
using ListenerWorkerProc = int32_t (*)(int32_t user);
// A null worker removes the one installed. The time of the last call stays:
// the next call comes an interval after the previous one, or after the start.
void SetListenerWorker(Engine& engine, ListenerWorkerProc worker, int32_t user, uint32_t intervalMilliseconds);

}  // namespace tavrik::engine
