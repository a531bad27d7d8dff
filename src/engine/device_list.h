// The list of sound devices found by the one-time initialisation, with each
// device's capability record and what its probes found. The list is published
// as an immutable snapshot: a reader keeps the snapshot it took alive for as
// long as it holds it, even while TAVRIK_Free clears the list.
#pragma once

#include <array>
#include <memory>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/device_catalog.h"
#include "platform/sound_device.h"

namespace tavrik::engine {

inline constexpr size_t kDescriptionBytes = 255;

struct DeviceRecord {
  std::optional<platform::Guid> identifier;  // none: the system's default device
  platform::DSCAPS caps{};
  std::string description;                   // at most kDescriptionBytes bytes
  std::array<bool, 4> algorithmSupport{};    // 3D algorithms 0..3
  std::array<bool, 4> eaxSupport{};          // EAX versions 0..3; 0 is always false
  bool zoomFxSupport = false;
};

// Enumerates the active driver's devices, opens each, probes it and returns
// those that could be opened, take the primary format and report their caps.
std::vector<DeviceRecord> BuildDeviceList(platform::DeviceDriver& driver);

// The record at index in the current list, copied; none when out of range.
std::optional<DeviceRecord> DeviceRecordAt(int32_t index);

// Used by the one-time initialisation and the teardown only.
void PublishDeviceList(DeviceList records);

}  // namespace tavrik::engine
