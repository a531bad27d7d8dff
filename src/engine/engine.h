// The engine: the device, the listener, the channel table and the update
// thread, from TAVRIK_Init to TAVRIK_Free, guarded by the engine lock.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>

namespace tavrik::engine {

struct Engine {
  // The thread that runs the update passes; the engine lock operations do
  // nothing on it, since its whole pass already holds the lock.
  std::atomic<std::thread::id> updateThread{};
};

Engine& TheEngine();

// The engine lock: a recursive mutex. It exists for the whole life of the
// process, so two threads that call in before TAVRIK_Init (or race into it)
// are serialised like any others.
std::recursive_timed_mutex& EngineMutex();

// Take and release the engine lock; both do nothing on the update thread.
void EngineLock();
void EngineUnlock();

}  // namespace tavrik::engine
