// The device list as the exports see it: a snapshot they hold for a whole
// call, its size and a summary of each entry, and the one-time
// initialisation's listing and report. The records themselves
// (device_list.h) stay inside the engine.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine_control.h"

namespace tavrik::engine {

struct DeviceRecord;
using DeviceList = std::vector<DeviceRecord>;

// The published list; an empty one before the one-time initialisation and
// after the teardown. Never null. Safe from any thread.
std::shared_ptr<const DeviceList> CurrentDeviceList();

size_t DeviceCount(const DeviceList& devices);

// What the device exports report of one entry (index within the list).
struct DeviceSummary {
  std::string description;
  uint32_t freeHardwareBuffers = 0;    // all kinds, 2D and 3D
  uint32_t freeHardware3DBuffers = 0;
  std::array<bool, 4> eaxSupport{};    // EAX versions 0..3; 0 is always false
  bool zoomFxSupport = false;
};
DeviceSummary DeviceSummaryAt(const DeviceList& devices, size_t index);

// Makes the device at index of devices the engine's device: stores the
// index and rebuilds on it. False when the rebuild left the engine without a
// device or a voice without its buffer. Under the engine lock.
bool SelectDevice(Engine& engine, const DeviceList& devices, int32_t index);

// Used by the one-time initialisation and the teardown only: lists the
// active driver's devices and publishes them, writes the report of each
// listed device to the log, clears the list.
void ListActiveDriverDevices();
void ReportDevices(const DeviceList& devices);
void ClearDeviceList();

}  // namespace tavrik::engine
