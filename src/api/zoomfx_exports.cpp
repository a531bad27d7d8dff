// The ZoomFX exports: the size and shape of a 3D voice, passed to and from
// the property set of its device buffer unchanged.
#include <cstring>

#include "api/call_frame.h"
#include "api/pointer_probe.h"
#include "api/record_lines.h"
#include "engine/channel_table.h"
#include "engine/engine.h"
#include "space/property_sets.h"

using namespace tavrik;
using tavrik::api::CallFrame;
using tavrik::api::RunExport;

namespace {

engine::Engine& Engine() { return engine::TheEngine(); }

constexpr size_t kRecordBytes = sizeof(ZoomFxProperties);
// The ZoomFX record is the last part of a voice's environment state, after
// its EAX record.
constexpr size_t kStateOffsetBytes = sizeof(EaxChannelProperties);
static_assert(kStateOffsetBytes + kRecordBytes == sizeof(engine::EnvironmentState{}.bytes));

uint8_t* VoiceState(int32_t slot) {
  return Engine().channels[static_cast<size_t>(slot)].settings.environment.bytes.data() + kStateOffsetBytes;
}
// 2D voices have none.
platform::PropertySet* VoicePropertySet(int32_t slot) {
  return Engine().channels[static_cast<size_t>(slot)].bufferPropertySet.get();
}

}  // namespace

TAVRIK_API int32_t TAVRIK_Channel_ZOOMFX_SetProperties(int32_t ChannelID, const ZoomFxProperties* Properties) {
  return RunExport(api::kLocked, [&](CallFrame& frame) {
    frame.Header("TAVRIK_Channel_ZOOMFX_SetProperties(0x%X, 0x%X)", ChannelID, Properties);
    const bool readable = platform::IsReadable(Properties, kRecordBytes);
    if (readable) api::ZoomFxLines(frame, "[in]", *Properties);
    if (!frame.HasDevice()) return frame.Fail(TAVRIK_ERROR_NO_SOUND);
    if (!readable) return frame.Fail(TAVRIK_ERROR_INVALID_PARAM);
    if (!Engine().zoomFxSupport) return frame.Fail(TAVRIK_ERROR_NO_ZOOMFX);
    const int32_t slot = engine::FindChannel(Engine(), static_cast<uint32_t>(ChannelID));
    if (slot < 0) return frame.Fail(TAVRIK_ERROR_CHANNEL_NOT_FOUND);
    // The state keeps the record even when the voice cannot take it.
    std::memcpy(VoiceState(slot), Properties, kRecordBytes);
    if (!space::ZoomFxWrite(VoicePropertySet(slot), VoiceState(slot))) {
      return frame.Fail(TAVRIK_ERROR_SET_ZOOMFX_PARAM);
    }
    return frame.Done();
  });
}

TAVRIK_API int32_t TAVRIK_Channel_ZOOMFX_GetProperties(int32_t ChannelID, ZoomFxProperties* Properties) {
  return RunExport(api::kLocked, [&](CallFrame& frame) {
    frame.Header("TAVRIK_Channel_ZOOMFX_GetProperties(0x%X, 0x%X)", ChannelID, Properties);
    if (!frame.HasDevice()) return frame.Fail(TAVRIK_ERROR_NO_SOUND);
    if (!platform::IsWritable(Properties, kRecordBytes)) return frame.Fail(TAVRIK_ERROR_INVALID_PARAM);
    if (!Engine().zoomFxSupport) return frame.Fail(TAVRIK_ERROR_NO_ZOOMFX);
    const int32_t slot = engine::FindChannel(Engine(), static_cast<uint32_t>(ChannelID));
    if (slot < 0) return frame.Fail(TAVRIK_ERROR_CHANNEL_NOT_FOUND);
    if (!space::ZoomFxRead(VoicePropertySet(slot), VoiceState(slot))) {
      return frame.Fail(TAVRIK_ERROR_GET_ZOOMFX_PARAM);
    }
    std::memcpy(Properties, VoiceState(slot), kRecordBytes);
    api::ZoomFxLines(frame, "[out]", *Properties);
    return frame.Done();
  });
}
