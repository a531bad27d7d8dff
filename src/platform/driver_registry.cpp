/*
 * Keeps the process-wide choice of driver under one mutex: an installed driver comes first,
 * otherwise the system driver, which is made the first time it is needed.
 */
#include "platform/driver_registry.h"

#include <mutex>

namespace tavrik::platform {
namespace {
std::mutex registryMutex;
std::shared_ptr<DeviceDriver> installed;
std::shared_ptr<DeviceDriver> systemDriver;
}  // namespace

std::shared_ptr<DeviceDriver> ActiveDriver() {
  std::lock_guard lock(registryMutex);
  if (installed) return installed;
  // The system driver is made once and kept, even while a test driver is installed.
  if (!systemDriver) systemDriver = MakeSystemDriver();
  return systemDriver;
}

void InstallDriver(std::shared_ptr<DeviceDriver> driver) {
  std::lock_guard lock(registryMutex);
  installed = std::move(driver);
}

}  // namespace tavrik::platform
