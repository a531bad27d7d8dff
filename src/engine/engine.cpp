#include "engine/engine.h"

namespace tavrik::engine {
namespace {
Engine engine;
std::recursive_timed_mutex engineMutex;

bool OnUpdateThread() { return engine.updateThread.load(std::memory_order_acquire) == std::this_thread::get_id(); }
}  // namespace

Engine& TheEngine() { return engine; }

std::recursive_timed_mutex& EngineMutex() { return engineMutex; }

void EngineLock() {
  if (!OnUpdateThread()) engineMutex.lock();
}

void EngineUnlock() {
  if (!OnUpdateThread()) engineMutex.unlock();
}

}  // namespace tavrik::engine
