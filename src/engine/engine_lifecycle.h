// Starting and closing the engine: what TAVRIK_Init and TAVRIK_Free do
// between their log lines. Under the engine lock.
#pragma once

#include <cstdint>

#include "engine/engine_control.h"

namespace tavrik::engine {

// The settings of a start, already normalised by the caller.
struct EngineSettings {
  uint32_t window = 0;  // 0: none, and the engine makes its hidden window
  int32_t deviceIndex = 0;
  int32_t sampleRateHz = 44100;
  int32_t bitsPerSample = 16;
  int32_t channelCount = 16;
  int32_t useHardware2D = 0;
  int32_t useHardware3D = 0;
  int32_t useAlgorithm = 0;
  int32_t bufferSizeMilliseconds = 200;
  int32_t listenerMode = 0;
  float distanceFactor = 1.0f;
  float rolloffFactor = 1.0f;
  float dopplerFactor = 1.0f;
};

// The token that stands for the hidden window (there are no windows here).
inline constexpr uint32_t kHiddenWindowToken = 0x00DEAD01;

// First half of a start: closes an engine that is already open (as
// CloseEngine does), makes the hidden window if none was given and stores the
// settings.
void PrepareStart(Engine& engine, const EngineSettings& settings);

enum class StartFailure { None, Memory, CreateDevice, SetListener, CreateThread };

// Second half: the channel table, the device with its listener and EAX
// listener, the listener factors and the update thread. On failure the
// engine is left with no device, thread or channel table (the settings
// remain).
StartFailure StartEngine(Engine& engine, const EngineSettings& settings);

// Stops and releases every voice, lets the device play out for
// settleMilliseconds, stops the device and clears the engine.
void CloseEngine(Engine& engine, uint32_t settleMilliseconds);

// The library's period of use ends (TAVRIK_Free): the next one records
// Tavrik.wav afresh instead of carrying the last recording on.
void ForgetWaveRecording();

// How long TAVRIK_Free lets stopped voices fade out in the device.
inline constexpr uint32_t kCloseSettleMilliseconds = 500;

// For tests and fuzzing, where nobody listens to the fade: every later close
// settles for at most limitMilliseconds, so a harness can start and free the
// engine thousands of times a second.
void SetCloseSettleLimitForTests(uint32_t limitMilliseconds);

}  // namespace tavrik::engine
