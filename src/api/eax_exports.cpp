// The EAX exports: the room around the listener (its properties, or one of
// the presets) and the way each 3D voice reaches it. The records pass to the
// device's property sets unchanged; the library interprets none of their
// values. The caller's records are always the full 112 (listener) or 72
// (voice) bytes, whatever the version.
#include "api/call_frame.h"
#include "api/pointer_probe.h"
#include "api/record_lines.h"
#include "engine/channel_table.h"
#include "engine/environment.h"

using namespace tavrik;
using tavrik::api::CallFrame;
using tavrik::api::Engine;
using tavrik::api::RunExport;

namespace {

// These are the sizes of the public records. The asserts stop any build where they differ from the
// byte counts the engine copies to and from the device.
constexpr size_t kListenerRecordBytes = sizeof(EaxListenerProperties);
constexpr size_t kChannelRecordBytes = sizeof(EaxChannelProperties);
static_assert(kListenerRecordBytes == engine::kEaxListenerRecordBytes);
static_assert(kChannelRecordBytes == engine::kEaxVoiceRecordBytes);

// Listener records accept versions 1 to 3. Voice records also accept 0, which then still has to
// pass the device-support check.
bool ListenerVersion(int32_t version) { return version >= 1 && version <= 3; }
bool ChannelVersion(int32_t version) { return version >= 0 && version <= 3; }
// Version 0 is a placeholder no device supports.
bool DeviceSupports(int32_t version) { return engine::EaxVersionSupported(Engine(), version); }

}  // namespace

// The checks run in a fixed order. No device gives TAVRIK_ERROR_NO_SOUND, and no EAX gives
// TAVRIK_ERROR_NO_EAX. Next come the version and readability checks, then the store, then the
// version-support check and the send.
TAVRIK_API int32_t TAVRIK_Listener_EAX_SetProperties(int32_t Version, const EaxListenerProperties* Properties) {
  return RunExport(api::kLocked, [&](CallFrame& frame) {
    frame.Header("TAVRIK_Listener_EAX_SetProperties(%d, 0x%X)", Version, Properties);
    const bool readable = api::IsReadable(Properties, kListenerRecordBytes);
    if (!frame.HasDevice() || engine::EaxLevel(Engine()) == 0) {
      // The record is logged before failing, so it appears in the log even when the call cannot
      // apply it. Its version is printed as given, before any range check.
      if (readable) api::EaxListenerLines(frame, "[in]", Version, *Properties);
      return frame.Fail(frame.HasDevice() ? TAVRIK_ERROR_NO_EAX : TAVRIK_ERROR_NO_SOUND);
    }
    if (!ListenerVersion(Version) || !readable) return frame.Fail(TAVRIK_ERROR_INVALID_PARAM);
    api::EaxListenerLines(frame, "[in]", Version, *Properties);
    // The engine keeps the record even when the device cannot take it.
    engine::StoreListenerEax(Engine(), Properties);
    // The store already happened, so a TAVRIK_ERROR_EAX_VERSION here or a
    // TAVRIK_ERROR_SET_EAX_PARAM below is returned after the engine has taken the caller's record.
    if (!DeviceSupports(Version)) return frame.Fail(TAVRIK_ERROR_EAX_VERSION);
    if (!engine::SendListenerEax(Engine(), Version)) return frame.Fail(TAVRIK_ERROR_SET_EAX_PARAM);
    return frame.Done();
  });
}

// The caller's record is filled only after every check passes. It is logged as [out] only when the
// fetch succeeds, so a failed fetch writes no record lines.
TAVRIK_API int32_t TAVRIK_Listener_EAX_GetProperties(int32_t Version, EaxListenerProperties* Properties) {
  return RunExport(api::kLocked, [&](CallFrame& frame) {
    frame.Header("TAVRIK_Listener_EAX_GetProperties(%d, 0x%X)", Version, Properties);
    if (!frame.HasDevice()) return frame.Fail(TAVRIK_ERROR_NO_SOUND);
    if (engine::EaxLevel(Engine()) == 0) return frame.Fail(TAVRIK_ERROR_NO_EAX);
    if (!ListenerVersion(Version) || !api::IsWritable(Properties, kListenerRecordBytes)) {
      return frame.Fail(TAVRIK_ERROR_INVALID_PARAM);
    }
    if (!DeviceSupports(Version)) return frame.Fail(TAVRIK_ERROR_EAX_VERSION);
    if (!engine::FetchListenerEax(Engine(), Version, Properties)) return frame.Fail(TAVRIK_ERROR_GET_EAX_PARAM);
    api::EaxListenerLines(frame, "[out]", Version, *Properties);
    return frame.Done();
  });
}

TAVRIK_API int32_t TAVRIK_Listener_EAX_SetPreset(int32_t Preset) {
  return RunExport(api::kLocked, [&](CallFrame& frame) {
    frame.Header("TAVRIK_Listener_EAX_SetPreset(%d)", Preset);
    if (!frame.HasDevice()) return frame.Fail(TAVRIK_ERROR_NO_SOUND);
    const int32_t level = engine::EaxLevel(Engine());
    if (level == 0) return frame.Fail(TAVRIK_ERROR_NO_EAX);
    // Presets outside kEaxPresetRoomOff to kEaxPresetLastEnvironment are refused before anything
    // is sent to the device.
    if (Preset < engine::kEaxPresetRoomOff || Preset > engine::kEaxPresetLastEnvironment) {
      return frame.Fail(TAVRIK_ERROR_INVALID_PARAM);
    }
    // Always in the highest version the device supports; the engine then
    // keeps what the device made of the preset.
    if (!engine::SendListenerEaxPreset(Engine(), Preset)) return frame.Fail(TAVRIK_ERROR_SET_EAX_PARAM);
    // The read-back uses the level read before the send and passes no caller buffer, so nothing
    // reaches the caller. If it fails, the call reports TAVRIK_ERROR_GET_EAX_PARAM even though the
    // preset was already sent.
    if (!engine::FetchListenerEax(Engine(), level, nullptr)) return frame.Fail(TAVRIK_ERROR_GET_EAX_PARAM);
    return frame.Done();
  });
}

// Unlike the listener setter, this has no EaxLevel check. The gates are, in order: the device,
// readability and version range, version support, and then the channel lookup.
TAVRIK_API int32_t TAVRIK_Channel_EAX_SetProperties(int32_t ChannelID, int32_t Version,
                                                    const EaxChannelProperties* Properties) {
  return RunExport(api::kLocked, [&](CallFrame& frame) {
    frame.Header("TAVRIK_Channel_EAX_SetProperties(0x%X, %d, 0x%X)", ChannelID, Version, Properties);
    const bool readable = api::IsReadable(Properties, kChannelRecordBytes);
    // The record is logged before any check, so a call that fails for lack of a device or for a
    // bad version still shows its input.
    if (readable) api::EaxChannelLines(frame, "[in]", Version, *Properties);
    if (!frame.HasDevice()) return frame.Fail(TAVRIK_ERROR_NO_SOUND);
    if (!readable || !ChannelVersion(Version)) return frame.Fail(TAVRIK_ERROR_INVALID_PARAM);
    if (!DeviceSupports(Version)) return frame.Fail(TAVRIK_ERROR_EAX_VERSION);
    // ChannelID is reinterpreted as unsigned for the lookup. A negative slot means no live voice
    // carries that ID.
    const int32_t slot = engine::FindChannel(Engine(), static_cast<uint32_t>(ChannelID));
    if (slot < 0) return frame.Fail(TAVRIK_ERROR_CHANNEL_NOT_FOUND);
    // The engine keeps the record even when the voice cannot take it.
    if (!engine::VoiceSetEax(Engine(), slot, Version, Properties)) return frame.Fail(TAVRIK_ERROR_SET_EAX_PARAM);
    return frame.Done();
  });
}

// Uses the same gates as the setter, except that the output record must be writable. It is logged
// as [out] only after VoiceGetEax succeeds.
TAVRIK_API int32_t TAVRIK_Channel_EAX_GetProperties(int32_t ChannelID, int32_t Version,
                                                    EaxChannelProperties* Properties) {
  return RunExport(api::kLocked, [&](CallFrame& frame) {
    frame.Header("TAVRIK_Channel_EAX_GetProperties(0x%X, %d, 0x%X)", ChannelID, Version, Properties);
    if (!frame.HasDevice()) return frame.Fail(TAVRIK_ERROR_NO_SOUND);
    if (!ChannelVersion(Version) || !api::IsWritable(Properties, kChannelRecordBytes)) {
      return frame.Fail(TAVRIK_ERROR_INVALID_PARAM);
    }
    if (!DeviceSupports(Version)) return frame.Fail(TAVRIK_ERROR_EAX_VERSION);
    const int32_t slot = engine::FindChannel(Engine(), static_cast<uint32_t>(ChannelID));
    if (slot < 0) return frame.Fail(TAVRIK_ERROR_CHANNEL_NOT_FOUND);
    if (!engine::VoiceGetEax(Engine(), slot, Version, Properties)) return frame.Fail(TAVRIK_ERROR_GET_EAX_PARAM);
    api::EaxChannelLines(frame, "[out]", Version, *Properties);
    return frame.Done();
  });
}
