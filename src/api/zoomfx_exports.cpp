// The ZoomFX exports: the size and shape of a 3D voice, passed to and from
// the property set of its device buffer unchanged.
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

// The public record must match the engine's ZoomFX record in size; the assertion stops the build
// when either layout changes, since pointers are probed with this size.
constexpr size_t kRecordBytes = sizeof(ZoomFxProperties);
static_assert(kRecordBytes == engine::kZoomFxRecordBytes);

}  // namespace

TAVRIK_API int32_t TAVRIK_Channel_ZOOMFX_SetProperties(int32_t ChannelID, const ZoomFxProperties* Properties) {
  return RunExport(api::kLocked, [&](CallFrame& frame) {
    frame.Header("TAVRIK_Channel_ZOOMFX_SetProperties(0x%X, 0x%X)", ChannelID, Properties);
    // Probed and logged before the device check, so a readable input record appears in the log
    // even when the call then fails.
    const bool readable = api::IsReadable(Properties, kRecordBytes);
    if (readable) api::ZoomFxLines(frame, "[in]", *Properties);
    // Failures are reported in a fixed order: no device, bad pointer, no ZoomFX support, unknown
    // channel; a call with several faults gets the first one.
    if (!frame.HasDevice()) return frame.Fail(TAVRIK_ERROR_NO_SOUND);
    if (!readable) return frame.Fail(TAVRIK_ERROR_INVALID_PARAM);
    if (!engine::ZoomFxSupported(Engine())) return frame.Fail(TAVRIK_ERROR_NO_ZOOMFX);
    const int32_t slot = engine::FindChannel(Engine(), static_cast<uint32_t>(ChannelID));
    // A negative slot means no voice holds this channel handle.
    if (slot < 0) return frame.Fail(TAVRIK_ERROR_CHANNEL_NOT_FOUND);
    // The engine keeps the record even when the voice cannot take it.
    if (!engine::VoiceSetZoomFx(Engine(), slot, Properties)) return frame.Fail(TAVRIK_ERROR_SET_ZOOMFX_PARAM);
    return frame.Done();
  });
}

TAVRIK_API int32_t TAVRIK_Channel_ZOOMFX_GetProperties(int32_t ChannelID, ZoomFxProperties* Properties) {
  return RunExport(api::kLocked, [&](CallFrame& frame) {
    frame.Header("TAVRIK_Channel_ZOOMFX_GetProperties(0x%X, 0x%X)", ChannelID, Properties);
    if (!frame.HasDevice()) return frame.Fail(TAVRIK_ERROR_NO_SOUND);
    // Unlike the setter, the output pointer is checked only after the device; the record is logged
    // only once the engine has filled it, never on failure.
    if (!api::IsWritable(Properties, kRecordBytes)) return frame.Fail(TAVRIK_ERROR_INVALID_PARAM);
    if (!engine::ZoomFxSupported(Engine())) return frame.Fail(TAVRIK_ERROR_NO_ZOOMFX);
    const int32_t slot = engine::FindChannel(Engine(), static_cast<uint32_t>(ChannelID));
    if (slot < 0) return frame.Fail(TAVRIK_ERROR_CHANNEL_NOT_FOUND);
    if (!engine::VoiceGetZoomFx(Engine(), slot, Properties)) return frame.Fail(TAVRIK_ERROR_GET_ZOOMFX_PARAM);
    api::ZoomFxLines(frame, "[out]", *Properties);
    return frame.Done();
  });
}
