#include "log/global_init.h"

#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>

#include "log/device_list.h"
#include "log/device_report.h"
#include "log/diagnostic_log.h"
#include "platform/driver_registry.h"
#include "sample/sample_store.h"
#include "source/io_callbacks.h"

namespace tavrik::log {
namespace {

std::atomic<bool> initialised{false};
std::recursive_mutex initMutex;
// The initialisation writes the device report through the log, which asks
// for the initialisation again; that inner call must return at once.
thread_local bool initialising = false;

// The log lives in the current directory. A path that does not fit the log's
// path field is not cut (that could name another file): the log then stays
// silent.
std::string LogFilePath() {
  char directory[4096];
  if (getcwd(directory, sizeof directory) == nullptr) return {};
  std::string path = std::string(directory) + "/Tavrik.log";
  if (path.size() >= kPathBytes) return {};
  return path;
}

}  // namespace

void GlobalInit() {
  if (initialised.load(std::memory_order_acquire) || initialising) return;
  std::lock_guard lock(initMutex);
  if (initialised.load(std::memory_order_relaxed)) return;
  initialising = true;

  ClearDeviceList();
  LogStop();
  {
    auto storeLock = sample::LockSampleStore();
    source::InstallDefaultCallbacks();
  }
  LogStart(LogFilePath().c_str());
  sample::InitSampleStore();
  InstallDeviceList(BuildDeviceList(*platform::ActiveDriver()));

  // Other threads wait on initMutex until the report is complete, so their
  // first lines come after it.
  for (int32_t i = 0; i < DeviceCount(); ++i) WriteDeviceReport(i, *DeviceRecordAt(i));
  initialised.store(true, std::memory_order_release);
  initialising = false;
}

void LibraryTeardown() {
  std::lock_guard lock(initMutex);
  sample::TeardownSampleStore();
  {
    auto storeLock = sample::LockSampleStore();
    source::InstallDefaultCallbacks();
  }
  ClearDeviceList();
  LogStop();
  initialised.store(false, std::memory_order_release);
}

}  // namespace tavrik::log
