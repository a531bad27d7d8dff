/*
 * Holds the process's single engine and its lock, both created on first use. The lock helpers skip
 * locking on the update thread, whose pass already holds the recursive mutex, so worker callbacks
 * can call exports. ClearEngine returns every field to its state before start, once the device is
 * closed and the thread stopped.
 */
#include "engine/engine.h"

#include "engine/update_thread.h"

namespace tavrik::engine {
namespace {

// Both live until the process ends and are never destroyed: an update thread
// that a program never stopped may still be running while statics go.
Engine& EngineInstance() {
  static auto* engine = new Engine;
  return *engine;
}

}  // namespace

Engine::Engine() = default;
Engine::~Engine() = default;

Engine& TheEngine() { return EngineInstance(); }

std::recursive_timed_mutex& EngineMutex() {
  // Allocated and never freed, like the engine, so the lock stays usable by any thread for the
  // whole process.
  static auto* mutex = new std::recursive_timed_mutex;
  return *mutex;
}

bool OnUpdateThread() {
  // Before the update thread starts, and after ClearEngine, the stored id is the default
  // std::thread::id, which never equals a running thread's id, so every caller takes the lock.
  return TheEngine().updateThread.load(std::memory_order_acquire) == std::this_thread::get_id();
}

bool EngineLock() {
  // Returning false tells the caller that no lock was taken, so it must not call EngineUnlock.
  if (OnUpdateThread()) return false;
  EngineMutex().lock();
  return true;
}

void EngineUnlock() { EngineMutex().unlock(); }

void ClearEngine(Engine& engine) {
  engine.eaxLevel = 0;
  engine.eaxSupport = {};
  engine.listenerEffectSet.reset();
  engine.listenerEffectBuffer.reset();
  engine.eaxListener = EaxListenerState{};
  engine.zoomFxSupport = false;
  engine.window = 0;
  engine.hiddenWindow = 0;
  engine.output.Close();
  engine.listenerParameters = platform::DS3DLISTENER{};
  engine.deviceIndex = 0;
  engine.updateThread.store(std::thread::id{}, std::memory_order_release);
  engine.updater.reset();
  engine.channels.clear();
  // clear keeps the capacity; shrink_to_fit asks for the memory back so the table ends as empty as
  // it was before start.
  engine.channels.shrink_to_fit();
  engine.bufferSizeMilliseconds = 0;
  engine.sampleRateHz = 0;
  engine.bitsPerSample = 0;
  engine.useAlgorithm = 0;
  engine.algorithmAvailable = {};
  engine.useHardware2D = 0;
  engine.useHardware3D = 0;
  engine.listenerMode = 0;
  engine.listenerWorker = ListenerWorker{};
  engine.started = false;
}

}  // namespace tavrik::engine
