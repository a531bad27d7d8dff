#include "api/lifecycle.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "engine/device_catalog.h"
#include "engine/engine_control.h"
#include "engine/engine_lifecycle.h"
#include "log/diagnostic_log.h"
#include "sample/sample_store.h"
#include "source/io_callbacks.h"

namespace tavrik::api {
namespace {

std::atomic<bool> initialised{false};

// Never destroyed: a thread may still be calling in while the process exits.
std::recursive_mutex& InitMutex() {
  static auto* mutex = new std::recursive_mutex;
  return *mutex;
}

// The initialisation writes the device report through the call frame's
// helpers on this same thread; an inner request must return at once.
thread_local bool initialising = false;

// Clears the flag however the initialisation ends.
struct InitialisingScope {
  InitialisingScope() { initialising = true; }
  ~InitialisingScope() { initialising = false; }
};

// The log lives in the current directory unless TAVRIK_LOG names another
// file, or says "off". An empty TAVRIK_LOG counts as unset. A path that does
// not fit the log's path field is not cut (that could name another file): the
// log then stays silent.
std::string LogFilePath() {
  std::string path;
  const char* chosen = std::getenv("TAVRIK_LOG");
  if (chosen != nullptr && std::strcmp(chosen, "off") == 0) return {};
  if (chosen != nullptr && chosen[0] != '\0') {
    path = chosen;
  } else {
    char directory[4096];
    if (getcwd(directory, sizeof directory) == nullptr) return {};
    path = std::string(directory) + "/Tavrik.log";
  }
  if (path.size() >= log::kPathBytes) return {};
  return path;
}

void InstallDefaultCallbacks() {
  auto storeLock = sample::LockSampleStore();
  source::InstallDefaultCallbacks();
}

// Everything the initialisation starts, stopped in reverse order.
void StopAll() {
  sample::TeardownSampleStore();
  InstallDefaultCallbacks();
  engine::ClearDeviceList();
  log::LogStop();
}

}  // namespace

void GlobalInit() {
  if (initialised.load(std::memory_order_acquire) || initialising) return;
  std::lock_guard lock(InitMutex());
  if (initialised.load(std::memory_order_relaxed)) return;
  InitialisingScope scope;

  try {
    engine::ClearDeviceList();
    log::LogStop();
    InstallDefaultCallbacks();
    log::SetLogClock(engine::ClockMilliseconds);
    sample::InitSampleStore();
    engine::ListActiveDriverDevices();

    // New callers wait on the init lock, but a call that began before the
    // last TAVRIK_Free is already past it: the log is held for this thread
    // until its report is written, so every other line comes after the
    // report. Nothing here takes a lock such a call may hold while it writes.
    log::LogStartHeld(LogFilePath().c_str());
    engine::ReportDevices(*engine::CurrentDeviceList());
    log::OpenLogToAll();
  } catch (...) {
    StopAll();
    throw;
  }
  initialised.store(true, std::memory_order_release);
}

void LibraryTeardown() {
  std::lock_guard lock(InitMutex());
  StopAll();
  // The next period of use records Tavrik.wav afresh.
  engine::ForgetWaveRecording();
  initialised.store(false, std::memory_order_release);
}

}  // namespace tavrik::api
