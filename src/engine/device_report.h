// The report of one listed device's capabilities that the one-time
// initialisation writes to the log, in Russian, in Windows-1251.
#pragma once

#include "engine/device_list.h"

namespace tavrik::engine {

void WriteDeviceReport(int index, const DeviceRecord& record);

}  // namespace tavrik::engine
