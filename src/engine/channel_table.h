// The channel table: finding a voice by handle, choosing a slot by priority,
// and creating 2D and 3D voices from samples. Under the engine lock.
//
// A channel handle is the slot index in bits 0-7 and the slot's generation
// at the voice's creation in bits 8-15. It is never 0: a generation that
// wraps steps over 0, so callers may test results with "> 0".
#pragma once

#include <cstdint>
#include <optional>

#include "engine/engine_control.h"

namespace tavrik::engine {

// The slot of a live voice (stopped ones included, until the update thread
// frees them), or -1.
int32_t FindChannel(const Engine& engine, uint32_t handle);

// The first free slot; else the busy slot of lowest priority not above
// priority (the highest-numbered among equals), whose voice is released at
// once; else -1.
int32_t ChooseSlot(Engine& engine, int32_t priority);

// Advances the slot's generation and returns the new handle.
uint32_t NextHandle(Engine& engine, int32_t slot);

enum class CreateFailure {
  None,
  InvalidParam,     // a 3D voice without a position
  SampleBad,        // the sample handle names no loaded sound
  NoFreeChannel,    // every slot is busy at a higher priority
  CreateChannel,    // no device buffer, or a 3D voice beyond its maximum distance
  SetChannelParam,  // the first fill or a setting was refused
};

struct CreateResult {
  uint32_t handle = 0;
  CreateFailure failure = CreateFailure::None;
  bool Succeeded() const { return failure == CreateFailure::None; }
};

struct VoiceRequest {
  uint32_t sample = 0;
  int32_t loop = 0;
  int32_t channelGroupId = 0;
  int32_t start = 0;           // nonzero: playing at once; 0: prepared
  int32_t priority = 0;
  int32_t volumePercent = 100; // an index into the volume curve, clamped into it
  int32_t frequencyHz = 0;     // 0: the sound's own rate
  int32_t pan = 50;            // 2D only, 0..100
  // 3D only.
  std::optional<Vector3> position;
  std::optional<Vector3> velocity;
  float minDistance = 0.0f;
  float maxDistance = 0.0f;
};

CreateResult CreateVoice2D(Engine& engine, const VoiceRequest& request);
CreateResult CreateVoice3D(Engine& engine, const VoiceRequest& request);

// Counts of live voices by kind and state, as TAVRIK_GetChannelsInfo gives them.
struct VoiceCounts {
  int32_t playing2D = 0, paused2D = 0, prepared2D = 0;
  int32_t playing3D = 0, paused3D = 0, prepared3D = 0;
};
VoiceCounts CountVoices(const Engine& engine);

}  // namespace tavrik::engine
