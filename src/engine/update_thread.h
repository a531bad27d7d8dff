// The update thread: every 5 ms it takes the engine lock (waiting at most
// 5 ms for it) and runs one pass over the channel table. Started as the last
// step of TAVRIK_Init and stopped as the first step of the device stop.
// A pass writes the device's notices of a lost or changed output to the log.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "engine/engine.h"

namespace tavrik::engine {

inline constexpr int kUpdatePeriodMilliseconds = 5;

// What a running thread and its owner share; it outlives both.
struct UpdateControl {
  std::mutex mutex;
  std::condition_variable wake;
  std::atomic<bool> stop{false};
};

class UpdateThread {
 public:
  // Starts the thread; null when the system refuses one. Its priority is
  // raised where the system allows; a refusal is not an error.
  static std::unique_ptr<UpdateThread> Start(Engine& engine);
  ~UpdateThread();

  // Asks the thread to stop and waits until it has: no pass runs once this
  // returns. Called by a worker on the update thread itself, it cannot wait:
  // the pass in progress returns after that worker and the thread ends.
  void Stop();

  std::thread::id Id() const { return id_; }

 private:
  UpdateThread() = default;
  std::shared_ptr<UpdateControl> control_;
  std::thread thread_;
  std::thread::id id_;
};

// One pass over the channel table, with the engine lock held: service every
// live voice (ending those whose service fails), run every voice worker,
// then the listener worker. A pass whose control says stop returns after the
// worker that asked for it.
void UpdatePass(Engine& engine, const UpdateControl* control);

// StartUpdateThread and StopUpdateThread keep the engine's thread fields.
bool StartUpdateThread(Engine& engine);
void StopUpdateThread(Engine& engine);

// For tests: Manual makes StartUpdateThread start no thread, so a test runs
// passes itself with RunUpdatePassForTests; Refused makes it fail.
enum class UpdateThreadMode { Real, Manual, Refused };
void SetUpdateThreadModeForTests(UpdateThreadMode mode);
// Takes the engine lock and runs one pass on the calling thread, which counts
// as the update thread meanwhile (workers that call exports behave as on the
// real thread).
void RunUpdatePassForTests();

}  // namespace tavrik::engine
