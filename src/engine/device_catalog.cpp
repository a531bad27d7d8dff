/*
 * Gives the exports small views over a device-list snapshot they hold: its size, a summary of one
 * entry, selecting an entry as the engine's device, and the one-time listing and log report.
 * Selection delegates to RebuildDevice; listing builds from the active driver and publishes the
 * result.
 */
#include "engine/device_catalog.h"

#include "engine/device_list.h"
#include "engine/device_rebuild.h"
#include "engine/device_report.h"
#include "engine/engine.h"
#include "platform/driver_registry.h"

namespace tavrik::engine {

size_t DeviceCount(const DeviceList& devices) { return devices.size(); }

// index is not checked; the caller keeps it below DeviceCount.
DeviceSummary DeviceSummaryAt(const DeviceList& devices, size_t index) {
  const DeviceRecord& record = devices[index];
  return {record.description, record.caps.dwFreeHwMixingAllBuffers, record.caps.dwFreeHw3DAllBuffers,
          record.eaxSupport, record.zoomFxSupport};
}

bool SelectDevice(Engine& engine, const DeviceList& devices, int32_t index) {
  // The index is stored before the rebuild, so it stays recorded even when the rebuild fails.
  engine.deviceIndex = index;
  return RebuildDevice(engine, devices[static_cast<size_t>(index)].identifier);
}

void ListActiveDriverDevices() { PublishDeviceList(BuildDeviceList(*platform::ActiveDriver())); }

void ReportDevices(const DeviceList& devices) {
  for (size_t i = 0; i < devices.size(); ++i) WriteDeviceReport(static_cast<int>(i), devices[i]);
}

}  // namespace tavrik::engine
