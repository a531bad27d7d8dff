// The list of sound devices found by the one-time initialisation, with each
// device's capability record and what its probes found. It is fixed from the
// one-time initialisation until TAVRIK_Free tears it down; readers take no
// lock.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/sound_device.h"

namespace tavrik::log {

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

// The list itself (installed by the one-time initialisation). Each runs the
// one-time initialisation first.
int32_t DeviceCount();
const DeviceRecord* DeviceRecordAt(int32_t index);
const char* DeviceName(int32_t index);
std::optional<platform::Guid> DeviceIdentifier(int32_t index);

// Used by the one-time initialisation and the teardown only.
void InstallDeviceList(std::vector<DeviceRecord> records);
void ClearDeviceList();

}  // namespace tavrik::log
