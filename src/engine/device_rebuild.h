// The two sequences that act on the open device as a whole. Under the engine
// lock.
#pragma once

#include <optional>

#include "engine/engine.h"

namespace tavrik::engine {

// Ends the update thread (no pass runs once it returns), closes the listener
// effect buffer and the device, frees the channel table and forgets the
// hidden window.
void DeviceStop(Engine& engine);

// Closes the device and opens the one at identifier (the engine's device
// index already names it), with the engine's current hardware choices, then
// gives every live voice a new buffer with its state, position and settings.
// False when the device or its listener could not be opened, or a voice
// could not be rebuilt; the other voices are rebuilt all the same, and those
// left without a buffer are freed by the next update pass. Before the engine
// has started it does nothing and succeeds: the settings are only stored.
bool RebuildDevice(Engine& engine, const std::optional<platform::Guid>& identifier);

}  // namespace tavrik::engine
