#include "engine/update_thread.h"

#include <pthread.h>
#include <sched.h>

#include <chrono>
#include <system_error>

#include "engine/voice.h"
#include "log/diagnostic_log.h"
#include "platform/clock.h"

namespace tavrik::engine {
namespace {

std::atomic<UpdateThreadMode> threadMode{UpdateThreadMode::Real};

constexpr std::chrono::milliseconds kPeriod{kUpdatePeriodMilliseconds};

// Streaming must not starve behind the game's own threads; an unprivileged
// process may not raise priority, and then the thread simply runs as it is.
void RaisePriority() {
  sched_param param{};
  param.sched_priority = sched_get_priority_min(SCHED_FIFO);
  (void)pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
}

// Waits at most limit for the engine lock. Polled with try_lock rather than
// the mutex's own timed wait: race checkers cannot see a lock taken by the
// timed wait, and would report every access the pass makes.
bool TakeEngineLockWithin(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!EngineMutex().try_lock()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(250));
  }
  return true;
}

bool Stopping(const UpdateControl* control) { return control != nullptr && control->stop.load(); }

void ThreadLoop(Engine* engine, std::shared_ptr<UpdateControl> control) {
  RaisePriority();
  while (true) {
    {
      std::unique_lock lock(control->mutex);
      if (control->wake.wait_for(lock, kPeriod, [&] { return control->stop.load(); })) return;
    }
    // A caller holding the lock delays this pass, never blocks the thread.
    if (!TakeEngineLockWithin(kPeriod)) continue;
    if (!control->stop.load()) UpdatePass(*engine, control.get());
    EngineMutex().unlock();
  }
}

}  // namespace

std::unique_ptr<UpdateThread> UpdateThread::Start(Engine& engine) {
  // The control comes first: an updater never exists without one, so its
  // destructor can always stop it, however far the start got.
  std::shared_ptr<UpdateControl> control = std::make_shared<UpdateControl>();
  std::unique_ptr<UpdateThread> updater(new UpdateThread);
  updater->control_ = std::move(control);
  try {
    updater->thread_ = std::thread(ThreadLoop, &engine, updater->control_);
  } catch (const std::system_error&) {
    return nullptr;
  }
  updater->id_ = updater->thread_.get_id();
  return updater;
}

UpdateThread::~UpdateThread() { Stop(); }

void UpdateThread::Stop() {
  {
    std::lock_guard lock(control_->mutex);
    control_->stop.store(true);
  }
  control_->wake.notify_all();
  if (!thread_.joinable()) return;
  if (thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();
  } else {
    thread_.join();
  }
}

void UpdatePass(Engine& engine, const UpdateControl* control) {
  // A device that lost its output and took another keeps every voice; the
  // log says so once per change.
  if (engine.output.device) {
    for (const std::string& notice : engine.output.device->TakeOutputNotices()) log::LogLine("%s", notice.c_str());
  }
  const platform::DsVector listenerPosition = engine.listenerParameters.vPosition;
  for (size_t slot = 0; slot < engine.channels.size(); ++slot) {
    if (engine.channels[slot].IsFree()) continue;
    const int32_t index = static_cast<int32_t>(slot);
    if (!VoiceService(engine, index, listenerPosition)) {
      VoiceStop(engine, index);
      VoiceRelease(engine, index);
    }
  }
  // Workers may call any export: they can end voices, start others, or
  // close the engine, so the table is looked at afresh after each one.
  for (size_t slot = 0; slot < engine.channels.size(); ++slot) {
    if (engine.channels[slot].IsFree()) continue;
    VoiceRunWorker(engine, static_cast<int32_t>(slot), platform::MillisecondClock());
    if (Stopping(control)) return;
  }
  ListenerWorker& listener = engine.listenerWorker;
  const uint32_t now = platform::MillisecondClock();
  if (listener.worker != nullptr && now - listener.lastCallMilliseconds > listener.intervalMilliseconds) {
    listener.lastCallMilliseconds = now;
    listener.worker(listener.user);
  }
}

bool StartUpdateThread(Engine& engine) {
  switch (threadMode.load()) {
    case UpdateThreadMode::Manual: return true;
    case UpdateThreadMode::Refused: return false;
    case UpdateThreadMode::Real: break;
  }
  engine.updater = UpdateThread::Start(engine);
  if (!engine.updater) return false;
  engine.updateThread.store(engine.updater->Id(), std::memory_order_release);
  return true;
}

void StopUpdateThread(Engine& engine) {
  if (engine.updater) {
    engine.updater->Stop();
    engine.updater.reset();
  }
  engine.updateThread.store(std::thread::id{}, std::memory_order_release);
}

void SetUpdateThreadModeForTests(UpdateThreadMode mode) { threadMode.store(mode); }

void RunUpdatePassForTests() {
  std::lock_guard lock(EngineMutex());
  Engine& engine = TheEngine();
  const std::thread::id previous = engine.updateThread.exchange(std::this_thread::get_id());
  UpdatePass(engine, nullptr);
  // A worker may have closed or restarted the engine; only our own mark goes.
  std::thread::id mine = std::this_thread::get_id();
  engine.updateThread.compare_exchange_strong(mine, previous);
}

}  // namespace tavrik::engine
