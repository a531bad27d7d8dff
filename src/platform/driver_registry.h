// Which device driver the library talks to. The system driver is the default;
// tests install the render-on-demand or scriptable driver here before the
// first call of the process or after TAVRIK_Free. Not exported.
#pragma once

#include <memory>

#include "platform/sound_device.h"

namespace tavrik::platform {

// The driver in force: the one installed for tests, else the system driver.
std::shared_ptr<DeviceDriver> ActiveDriver();

// Installs a driver (null restores the system driver). Takes effect for the
// next device enumeration and device open.
void InstallDriver(std::shared_ptr<DeviceDriver> driver);

// The system's outputs: SDL2 playback devices, the silent output and the
// wave file writer.
std::shared_ptr<DeviceDriver> MakeSystemDriver();

}  // namespace tavrik::platform
