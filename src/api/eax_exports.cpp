// The EAX exports: the room around the listener (its properties, or one of
// the presets) and the way each 3D voice reaches it. The records pass to the
// device's property sets unchanged; the library interprets none of their
// values. The caller's records are always the full 112 (listener) or 72
// (voice) bytes, whatever the version.
#include <cstring>

#include "api/call_frame.h"
#include "api/pointer_probe.h"
#include "api/record_lines.h"
#include "engine/channel_table.h"
#include "engine/engine.h"
#include "space/eax_presets.h"
#include "space/property_sets.h"

using namespace tavrik;
using tavrik::api::CallFrame;
using tavrik::api::RunExport;

namespace {

engine::Engine& Engine() { return engine::TheEngine(); }

constexpr size_t kListenerRecordBytes = sizeof(EaxListenerProperties);
constexpr size_t kChannelRecordBytes = sizeof(EaxChannelProperties);
static_assert(kListenerRecordBytes == sizeof(engine::EaxListenerState{}.properties));
// A voice's environment state holds its EAX record first, its ZoomFX record after.
static_assert(kChannelRecordBytes + sizeof(ZoomFxProperties) == sizeof(engine::EnvironmentState{}.bytes));

bool ListenerVersion(int32_t version) { return version >= 1 && version <= 3; }
bool ChannelVersion(int32_t version) { return version >= 0 && version <= 3; }
// Version 0 is a placeholder no device supports.
bool DeviceSupports(int32_t version) { return Engine().eaxSupport[static_cast<size_t>(version)]; }

uint8_t* ListenerState() { return Engine().eaxListener.properties.data(); }
uint8_t* VoiceState(int32_t slot) { return Engine().channels[static_cast<size_t>(slot)].settings.environment.bytes.data(); }
platform::PropertySet* VoicePropertySet(int32_t slot) {
  return Engine().channels[static_cast<size_t>(slot)].propertySet3D.get();
}

}  // namespace

TAVRIK_API int32_t TAVRIK_Listener_EAX_SetProperties(int32_t Version, const EaxListenerProperties* Properties) {
  return RunExport(api::kLocked, [&](CallFrame& frame) {
    frame.Header("TAVRIK_Listener_EAX_SetProperties(%d, 0x%X)", Version, Properties);
    const bool readable = platform::IsReadable(Properties, kListenerRecordBytes);
    if (!frame.HasDevice() || Engine().eaxLevel == 0) {
      if (readable) api::EaxListenerLines(frame, "[in]", Version, *Properties);
      return frame.Fail(frame.HasDevice() ? TAVRIK_ERROR_NO_EAX : TAVRIK_ERROR_NO_SOUND);
    }
    if (!ListenerVersion(Version) || !readable) return frame.Fail(TAVRIK_ERROR_INVALID_PARAM);
    api::EaxListenerLines(frame, "[in]", Version, *Properties);
    // The state keeps the record even when the device cannot take it.
    std::memcpy(ListenerState(), Properties, kListenerRecordBytes);
    if (!DeviceSupports(Version)) return frame.Fail(TAVRIK_ERROR_EAX_VERSION);
    if (!space::EaxWrite(Engine().listenerEffectSet.get(), space::EaxKind::Listener, Version, ListenerState())) {
      return frame.Fail(TAVRIK_ERROR_SET_EAX_PARAM);
    }
    return frame.Done();
  });
}

TAVRIK_API int32_t TAVRIK_Listener_EAX_GetProperties(int32_t Version, EaxListenerProperties* Properties) {
  return RunExport(api::kLocked, [&](CallFrame& frame) {
    frame.Header("TAVRIK_Listener_EAX_GetProperties(%d, 0x%X)", Version, Properties);
    if (!frame.HasDevice()) return frame.Fail(TAVRIK_ERROR_NO_SOUND);
    if (Engine().eaxLevel == 0) return frame.Fail(TAVRIK_ERROR_NO_EAX);
    if (!ListenerVersion(Version) || !platform::IsWritable(Properties, kListenerRecordBytes)) {
      return frame.Fail(TAVRIK_ERROR_INVALID_PARAM);
    }
    if (!DeviceSupports(Version)) return frame.Fail(TAVRIK_ERROR_EAX_VERSION);
    // The device fills the version's length; the rest of the state keeps
    // its bytes.
    if (!space::EaxRead(Engine().listenerEffectSet.get(), space::EaxKind::Listener, Version, ListenerState())) {
      return frame.Fail(TAVRIK_ERROR_GET_EAX_PARAM);
    }
    std::memcpy(Properties, ListenerState(), kListenerRecordBytes);
    api::EaxListenerLines(frame, "[out]", Version, *Properties);
    return frame.Done();
  });
}

TAVRIK_API int32_t TAVRIK_Listener_EAX_SetPreset(int32_t Preset) {
  return RunExport(api::kLocked, [&](CallFrame& frame) {
    frame.Header("TAVRIK_Listener_EAX_SetPreset(%d)", Preset);
    if (!frame.HasDevice()) return frame.Fail(TAVRIK_ERROR_NO_SOUND);
    const int32_t level = Engine().eaxLevel;
    if (level == 0) return frame.Fail(TAVRIK_ERROR_NO_EAX);
    if (Preset < space::kEaxPresetRoomOff || Preset > space::kEaxPresetLastEnvironment) {
      return frame.Fail(TAVRIK_ERROR_INVALID_PARAM);
    }
    // Always in the highest version the device supports; the state then
    // holds what the device made of the preset.
    platform::PropertySet* listenerSet = Engine().listenerEffectSet.get();
    if (!space::EaxApplyPreset(listenerSet, level, Preset)) return frame.Fail(TAVRIK_ERROR_SET_EAX_PARAM);
    if (!space::EaxRead(listenerSet, space::EaxKind::Listener, level, ListenerState())) {
      return frame.Fail(TAVRIK_ERROR_GET_EAX_PARAM);
    }
    return frame.Done();
  });
}

TAVRIK_API int32_t TAVRIK_Channel_EAX_SetProperties(int32_t ChannelID, int32_t Version,
                                                    const EaxChannelProperties* Properties) {
  return RunExport(api::kLocked, [&](CallFrame& frame) {
    frame.Header("TAVRIK_Channel_EAX_SetProperties(0x%X, %d, 0x%X)", ChannelID, Version, Properties);
    const bool readable = platform::IsReadable(Properties, kChannelRecordBytes);
    if (readable) api::EaxChannelLines(frame, "[in]", Version, *Properties);
    if (!frame.HasDevice()) return frame.Fail(TAVRIK_ERROR_NO_SOUND);
    if (!readable || !ChannelVersion(Version)) return frame.Fail(TAVRIK_ERROR_INVALID_PARAM);
    if (!DeviceSupports(Version)) return frame.Fail(TAVRIK_ERROR_EAX_VERSION);
    const int32_t slot = engine::FindChannel(Engine(), static_cast<uint32_t>(ChannelID));
    if (slot < 0) return frame.Fail(TAVRIK_ERROR_CHANNEL_NOT_FOUND);
    // The state keeps the record even when the voice cannot take it; a 2D
    // voice, or a 3D voice made without EAX, has no property set for it.
    std::memcpy(VoiceState(slot), Properties, kChannelRecordBytes);
    if (!space::EaxWrite(VoicePropertySet(slot), space::EaxKind::Buffer, Version, VoiceState(slot))) {
      return frame.Fail(TAVRIK_ERROR_SET_EAX_PARAM);
    }
    return frame.Done();
  });
}

TAVRIK_API int32_t TAVRIK_Channel_EAX_GetProperties(int32_t ChannelID, int32_t Version,
                                                    EaxChannelProperties* Properties) {
  return RunExport(api::kLocked, [&](CallFrame& frame) {
    frame.Header("TAVRIK_Channel_EAX_GetProperties(0x%X, %d, 0x%X)", ChannelID, Version, Properties);
    if (!frame.HasDevice()) return frame.Fail(TAVRIK_ERROR_NO_SOUND);
    if (!ChannelVersion(Version) || !platform::IsWritable(Properties, kChannelRecordBytes)) {
      return frame.Fail(TAVRIK_ERROR_INVALID_PARAM);
    }
    if (!DeviceSupports(Version)) return frame.Fail(TAVRIK_ERROR_EAX_VERSION);
    const int32_t slot = engine::FindChannel(Engine(), static_cast<uint32_t>(ChannelID));
    if (slot < 0) return frame.Fail(TAVRIK_ERROR_CHANNEL_NOT_FOUND);
    if (!space::EaxRead(VoicePropertySet(slot), space::EaxKind::Buffer, Version, VoiceState(slot))) {
      return frame.Fail(TAVRIK_ERROR_GET_EAX_PARAM);
    }
    std::memcpy(Properties, VoiceState(slot), kChannelRecordBytes);
    api::EaxChannelLines(frame, "[out]", Version, *Properties);
    return frame.Done();
  });
}
