// The channel group exports: pause, stop, volume and frequency for every
// voice started with one ChannelGroupID. There is no group table: each call
// visits the live slots in order. After its range check a group call never
// fails; a voice whose device refuses is skipped.
#include "api/call_frame.h"
#include "engine/engine_control.h"
#include "engine/volume_curve.h"

using namespace tavrik;
using tavrik::api::CallFrame;
using tavrik::api::Engine;
using tavrik::api::RunExport;

namespace {

engine::VoiceSelection Group(int32_t ChannelGroupID) { return {ChannelGroupID, std::nullopt}; }

}  // namespace

TAVRIK_API int32_t TAVRIK_ChannelGroup_Pause(int32_t ChannelGroupID, int32_t Pause) {
  return RunExport(api::kLocked, [&](CallFrame& frame) {
    frame.Header("TAVRIK_ChannelGroup_Pause(0x%X, %d)", ChannelGroupID, Pause);
    if (!frame.HasDevice()) return frame.Fail(TAVRIK_ERROR_NO_SOUND);
    engine::PauseVoices(Engine(), Group(ChannelGroupID), Pause);
    return frame.Done();
  });
}

TAVRIK_API int32_t TAVRIK_ChannelGroup_Stop(int32_t ChannelGroupID) {
  return RunExport(api::kLocked, [&](CallFrame& frame) {
    frame.Header("TAVRIK_ChannelGroup_Stop(0x%X)", ChannelGroupID);
    if (!frame.HasDevice()) return frame.Fail(TAVRIK_ERROR_NO_SOUND);
    engine::StopVoices(Engine(), Group(ChannelGroupID));
    return frame.Done();
  });
}

TAVRIK_API int32_t TAVRIK_ChannelGroup_SetVolume(int32_t ChannelGroupID, int32_t Volume) {
  return RunExport(api::kLocked, [&](CallFrame& frame) {
    frame.Header("TAVRIK_ChannelGroup_SetVolume(0x%X, %d)", ChannelGroupID, Volume);
    if (!frame.HasDevice()) return frame.Fail(TAVRIK_ERROR_NO_SOUND);
    if (Volume < 0 || Volume > 100) return frame.Fail(TAVRIK_ERROR_INVALID_PARAM);
    engine::SetVoicesVolume(Engine(), Group(ChannelGroupID), engine::VolumeToDevice(Volume));
    return frame.Done();
  });
}

TAVRIK_API int32_t TAVRIK_ChannelGroup_SetFrequency(int32_t ChannelGroupID, int32_t Frequency) {
  return RunExport(api::kLocked, [&](CallFrame& frame) {
    frame.Header("TAVRIK_ChannelGroup_SetFrequency(0x%X, %d)", ChannelGroupID, Frequency);
    if (!frame.HasDevice()) return frame.Fail(TAVRIK_ERROR_NO_SOUND);
    if (Frequency < 100 || Frequency > 100000) return frame.Fail(TAVRIK_ERROR_INVALID_PARAM);
    engine::SetVoicesFrequency(Engine(), Group(ChannelGroupID), Frequency);
    return frame.Done();
  });
}
