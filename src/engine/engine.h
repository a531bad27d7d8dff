// The engine: the device, the listener, the channel table and the update
// thread, from TAVRIK_Init to TAVRIK_Free, guarded by the engine lock.
//
// This record is the engine module's own: it names the device's types, so
// the exports cannot include it. They reach the engine through the headers
// that name none (engine_control.h, voice_control.h, listener.h,
// environment.h, channel_table.h, engine_lifecycle.h, device_catalog.h).
//
// Threads and locks:
// - Exports call every engine function from any caller thread, between
//   EngineLock() and EngineUnlock() (the call frame takes them). Nothing in
//   the engine takes the lock by itself, except the update thread's pass.
// - The update thread (update_thread.h) runs UpdatePass every 5 ms with the
//   lock held. Worker callbacks run inside that pass; the lock operations do
//   nothing on the update thread, so a worker may call any export.
// - Lock order: engine lock, then the sample store lock, then the log lock.
//   The device's own locks sit below all three.
// - Engine functions never see the public header; the exports in src/api
//   convert records, map the failures to error codes and write the call's
//   log lines. The engine writes only what the exports cannot know: the
//   device report of the one-time initialisation (device_report.h) and the
//   device's notices of a lost or changed output, which the update pass
//   passes on (update_thread.h).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/channel.h"
#include "engine/engine_control.h"
#include "engine/device_open.h"
#include "platform/sound_device.h"

namespace tavrik::engine {

class UpdateThread;

struct ListenerWorker {
  ListenerWorkerProc worker = nullptr;
  int32_t user = 0;
  uint32_t intervalMilliseconds = 0;
  uint32_t lastCallMilliseconds = 0;
};

// The EAX listener properties the caller set, kept in memory across a
// rebuild; the environment exports give it meaning.
struct EaxListenerState {
  int32_t version = 0;
  std::array<uint8_t, 112> properties{};
};

struct Engine {
  // The current device's environment support, from its device record.
  int32_t eaxLevel = 0;
  std::array<bool, 4> eaxSupport{};
  // A small 3D buffer whose property set carries the listener's EAX settings.
  std::shared_ptr<platform::SoundBuffer> listenerEffectBuffer;
  std::shared_ptr<platform::PropertySet> listenerEffectSet;
  EaxListenerState eaxListener;
  bool zoomFxSupport = false;

  uint32_t window = 0;        // the caller's window token, or the hidden one
  uint32_t hiddenWindow = 0;  // made by TAVRIK_Init when the caller gave none

  // device, primary buffer and listener; all none while closed.
  OpenedDevice output;
  platform::DS3DLISTENER listenerParameters{};  // the engine's copy of the listener
  int32_t deviceIndex = 0;

  // The thread that runs the update passes; the lock operations do nothing on
  // it, since its whole pass already holds the lock.
  std::atomic<std::thread::id> updateThread{};
  std::unique_ptr<UpdateThread> updater;

  std::vector<Channel> channels;  // one record per slot; empty before TAVRIK_Init
  int32_t bufferSizeMilliseconds = 0;  // one half of a streaming buffer
  int32_t sampleRateHz = 0;            // primary format
  int32_t bitsPerSample = 0;           // primary format
  int32_t useAlgorithm = 0;            // 3D algorithm of voices created later, 0..3
  std::array<bool, 4> algorithmAvailable{};  // from the current device's probes
  int32_t useHardware2D = 0;
  int32_t useHardware3D = 0;
  int32_t listenerMode = 0;  // apply flag of 3D settings: 0 at once, 1 deferred

  ListenerWorker listenerWorker;

  // Set by a successful start, cleared by the close: a second start closes the
  // open engine first, and a rebuild before the start only stores settings.
  bool started = false;

  Engine();
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  int32_t ChannelCount() const { return static_cast<int32_t>(channels.size()); }
  bool HasDevice() const { return output.device != nullptr; }
};

// The engine lock: a recursive mutex. It exists for the whole life of the
// process, so two threads that call in before TAVRIK_Init (or race into it)
// are serialised like any others.
std::recursive_timed_mutex& EngineMutex();

bool OnUpdateThread();

// Clears every field to the state before TAVRIK_Init (the channel table,
// settings, window, worker). The device must already be closed and the
// update thread stopped. Under the engine lock.
void ClearEngine(Engine& engine);

}  // namespace tavrik::engine
