/*
 * Starts and closes the engine in two steps. PrepareStart closes any engine already running and
 * stores the settings. StartEngine then builds the channel table, device, EAX listener, listener
 * factors and update thread, and stops the device on any failure. CloseEngine stops and releases
 * each voice, waits for the settle time, which a test limit can shorten, then stops the device and
 * clears the engine.
 */
#include "engine/engine_lifecycle.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <new>
#include <thread>

#include "engine/device_rebuild.h"
#include "engine/engine.h"
#include "engine/engine_device.h"
#include "engine/update_thread.h"
#include "engine/voice.h"
#include "engine/volume_curve.h"
#include "outputs/wave_file_writer.h"
#include "platform/clock.h"

namespace tavrik::engine {
namespace {

// UINT32_MAX caps nothing, so outside tests the requested settle time is used in full.
std::atomic<uint32_t> settleLimitMilliseconds{UINT32_MAX};

}  // namespace

void SetCloseSettleLimitForTests(uint32_t limitMilliseconds) { settleLimitMilliseconds = limitMilliseconds; }

void PrepareStart(Engine& engine, const EngineSettings& settings) {
  // A second start closes what the first opened; the sample store, the
  // callbacks and the log stay.
  if (engine.started) CloseEngine(engine, kCloseSettleMilliseconds);
  BuildVolumeCurve();
  // The hidden window token is recorded only when the caller gave no window, so window always
  // holds either the caller's token or the hidden one.
  engine.hiddenWindow = settings.window == 0 ? kHiddenWindowToken : 0;
  engine.window = settings.window != 0 ? settings.window : engine.hiddenWindow;
  engine.bufferSizeMilliseconds = settings.bufferSizeMilliseconds;
  engine.sampleRateHz = settings.sampleRateHz;
  engine.bitsPerSample = settings.bitsPerSample;
  engine.useAlgorithm = settings.useAlgorithm;
  engine.useHardware2D = settings.useHardware2D;
  engine.useHardware3D = settings.useHardware3D;
  engine.listenerMode = settings.listenerMode;
  engine.deviceIndex = settings.deviceIndex;
  // Starting the worker clock now puts the first worker call one interval after start.
  engine.listenerWorker.lastCallMilliseconds = platform::MillisecondClock();
}

namespace {

StartFailure StartSteps(Engine& engine, const EngineSettings& settings) {
  // Every slot starts as a default Channel record.
  engine.channels.assign(static_cast<size_t>(settings.channelCount), Channel{});
  if (!OpenDevice(engine, DeviceIdentifierAt(engine.deviceIndex))) return StartFailure::CreateDevice;
  (void)OpenEaxListener(engine);
  engine.listenerParameters.flDistanceFactor = settings.distanceFactor;
  engine.listenerParameters.flRolloffFactor = settings.rolloffFactor;
  engine.listenerParameters.flDopplerFactor = settings.dopplerFactor;
  if (!ApplyListener(engine, platform::DS3D_IMMEDIATE)) return StartFailure::SetListener;
  // Set before the thread starts, so that rebuilds made once the engine runs act on the device
  // instead of only storing settings.
  engine.started = true;
  if (!StartUpdateThread(engine)) return StartFailure::CreateThread;
  return StartFailure::None;
}

}  // namespace

// Memory can run out in any step (the table, the device's buffers, the
// thread's state): the start then fails as a whole, never with part of the
// engine open.
StartFailure StartEngine(Engine& engine, const EngineSettings& settings) {
  StartFailure failure = StartFailure::None;
  try {
    failure = StartSteps(engine, settings);
  } catch (const std::bad_alloc&) {
    failure = StartFailure::Memory;
  } catch (...) {
    DeviceStop(engine);
    throw;
  }
  // Every failure code also stops the device, so the failed start leaves no device or thread open.
  if (failure != StartFailure::None) DeviceStop(engine);
  return failure;
}

void CloseEngine(Engine& engine, uint32_t settleMilliseconds) {
  for (size_t slot = 0; slot < engine.channels.size(); ++slot) {
    // Each voice is stopped before its buffer is released.
    VoiceStop(engine, static_cast<int32_t>(slot));
    VoiceRelease(engine, static_cast<int32_t>(slot));
  }
  // With a 500 ms request and a test limit of 0, the result is 0 and the sleep is skipped.
  settleMilliseconds = std::min(settleMilliseconds, settleLimitMilliseconds.load());
  if (settleMilliseconds != 0) std::this_thread::sleep_for(std::chrono::milliseconds(settleMilliseconds));
  // DeviceStop must come first: ClearEngine expects the device closed and the update thread
  // stopped.
  DeviceStop(engine);
  ClearEngine(engine);
}

void ForgetWaveRecording() { platform::SystemWaveRecording()->Forget(); }

}  // namespace tavrik::engine
