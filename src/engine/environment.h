// The EAX and ZoomFX records of the listener and of each 3D voice: the engine
// keeps the caller's records across a rebuild and passes them to the device's
// property sets unchanged; it interprets none of their values. Under the
// engine lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/engine_control.h"

namespace tavrik::engine {

// The environment support of the current device.
int32_t EaxLevel(const Engine& engine);  // highest EAX version, 0 for none
bool EaxVersionSupported(const Engine& engine, int32_t version);  // version 0..3; 0 never is
bool ZoomFxSupported(const Engine& engine);

// The byte sizes of the environment records, whatever their version.
inline constexpr size_t kEaxListenerRecordBytes = 112;
inline constexpr size_t kEaxVoiceRecordBytes = 72;
inline constexpr size_t kZoomFxRecordBytes = 52;

// The EAX room presets: room off, then the standard environments.
inline constexpr int32_t kEaxPresetRoomOff = -1;
inline constexpr int32_t kEaxPresetLastEnvironment = 25;

// The listener's EAX record the engine keeps across a rebuild.
// Store keeps a whole record (kEaxListenerRecordBytes); Send writes the kept
// record to the device in a version (1..3); Fetch reads the version's length
// from the device into the kept record, then copies the whole kept record to
// out (when not null). False when the device refuses.
void StoreListenerEax(Engine& engine, const void* record);
bool SendListenerEax(Engine& engine, int32_t version);
bool FetchListenerEax(Engine& engine, int32_t version, void* out);
// Writes a preset (kEaxPresetRoomOff..kEaxPresetLastEnvironment) in the
// device's highest version; the kept record is not changed.
bool SendListenerEaxPreset(Engine& engine, int32_t preset);

// The voice's EAX (kEaxVoiceRecordBytes) and ZoomFX (kZoomFxRecordBytes)
// records, kept by the engine across a rebuild. Set keeps the whole record
// even when the voice cannot take it (a 2D voice, or a 3D voice made without
// EAX, has no property set for it), then writes it in the version; Get reads
// the version's length from the device into the kept record and copies the
// whole kept record to out.
bool VoiceSetEax(Engine& engine, int32_t slot, int32_t version, const void* record);
bool VoiceGetEax(Engine& engine, int32_t slot, int32_t version, void* out);
bool VoiceSetZoomFx(Engine& engine, int32_t slot, const void* record);
bool VoiceGetZoomFx(Engine& engine, int32_t slot, void* out);

}  // namespace tavrik::engine
