// The engine's device: opening and closing it with its primary buffer and
// listener, the small buffer that carries the listener's EAX settings, the
// listener parameters and the speaker configuration. Under the engine lock.
#pragma once

#include <cstdint>
#include <optional>

#include "engine/engine.h"

namespace tavrik::engine {

// Opens the device at identifier with the engine's window and primary format;
// true with device, primary buffer, listener and listener parameters set,
// false with all closed. A device that opens refreshes the engine's 3D
// algorithm availability from its device record.
bool OpenDevice(Engine& engine, const std::optional<platform::Guid>& identifier);
// Releases the listener, the primary buffer and the device.
void CloseDevice(Engine& engine);

// Copies the EAX and ZoomFX support of the current device's record, then
// makes the listener effect buffer and its property set; true when both exist.
bool OpenEaxListener(Engine& engine);
void CloseEaxListener(Engine& engine);

// Sends the engine's listener record to the device; true when all six
// settings were accepted. apply: DS3D_IMMEDIATE or DS3D_DEFERRED.
bool ApplyListener(Engine& engine, uint32_t apply);

// The identifier of a device list index; none for the default device or an
// index outside the list.
std::optional<platform::Guid> DeviceIdentifierAt(int32_t index);

}  // namespace tavrik::engine
