// Identifiers of the devices the system driver lists.
#pragma once

#include <string_view>

#include "device_records/device_types.h"

namespace tavrik::platform {

inline constexpr Guid kSilentOutputGuid{0x7A1B0001, 0x5E4D, 0x4C11, {0x9A, 0x3F, 0x54, 0x61, 0x76, 0x72, 0x69, 0x6B}};
inline constexpr Guid kWaveFileWriterGuid{0x7A1B0002, 0x5E4D, 0x4C11, {0x9A, 0x3F, 0x54, 0x61, 0x76, 0x72, 0x69, 0x6B}};

// A stable identifier for an SDL playback device, derived from its name
// (a name-based GUID: the same name gives the same GUID in every process).
Guid GuidFromDeviceName(std::string_view name);

}  // namespace tavrik::platform
