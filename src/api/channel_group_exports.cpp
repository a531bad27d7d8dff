// The channel group exports: pause, stop, volume and frequency for every
// voice started with one ChannelGroupID. There is no group table: each call
// visits the live slots in order. After its range check a group call never
// fails; a voice whose device refuses is skipped.
#include "api/call_frame.h"
#include "engine/engine.h"
#include "engine/voice.h"
#include "engine/volume_curve.h"

using namespace tavrik;
using tavrik::api::CallFrame;
using tavrik::api::RunExport;

namespace {

engine::Engine& Engine() { return engine::TheEngine(); }

template <typename Action>
void ForEachVoiceOfGroup(int32_t ChannelGroupID, Action action) {
  for (int32_t slot = 0; slot < Engine().ChannelCount(); ++slot) {
    const engine::Channel& channel = Engine().channels[static_cast<size_t>(slot)];
    if (!channel.IsFree() && channel.channelGroupId == ChannelGroupID) action(slot);
  }
}

}  // namespace

TAVRIK_API int32_t TAVRIK_ChannelGroup_Pause(int32_t ChannelGroupID, int32_t Pause) {
  return RunExport(api::kLocked, [&](CallFrame& frame) {
    frame.Header("TAVRIK_ChannelGroup_Pause(0x%X, %d)", ChannelGroupID, Pause);
    if (!frame.HasDevice()) return frame.Fail(TAVRIK_ERROR_NO_SOUND);
    ForEachVoiceOfGroup(ChannelGroupID, [&](int32_t slot) { (void)engine::VoicePause(Engine(), slot, Pause); });
    return frame.Done();
  });
}

TAVRIK_API int32_t TAVRIK_ChannelGroup_Stop(int32_t ChannelGroupID) {
  return RunExport(api::kLocked, [&](CallFrame& frame) {
    frame.Header("TAVRIK_ChannelGroup_Stop(0x%X)", ChannelGroupID);
    if (!frame.HasDevice()) return frame.Fail(TAVRIK_ERROR_NO_SOUND);
    ForEachVoiceOfGroup(ChannelGroupID, [&](int32_t slot) { (void)engine::VoiceStop(Engine(), slot); });
    return frame.Done();
  });
}

TAVRIK_API int32_t TAVRIK_ChannelGroup_SetVolume(int32_t ChannelGroupID, int32_t Volume) {
  return RunExport(api::kLocked, [&](CallFrame& frame) {
    frame.Header("TAVRIK_ChannelGroup_SetVolume(0x%X, %d)", ChannelGroupID, Volume);
    if (!frame.HasDevice()) return frame.Fail(TAVRIK_ERROR_NO_SOUND);
    if (Volume < 0 || Volume > 100) return frame.Fail(TAVRIK_ERROR_INVALID_PARAM);
    const int32_t hundredthsDb = engine::VolumeToDevice(Volume);
    ForEachVoiceOfGroup(ChannelGroupID,
                        [&](int32_t slot) { (void)engine::VoiceSetVolume(Engine(), slot, hundredthsDb); });
    return frame.Done();
  });
}

TAVRIK_API int32_t TAVRIK_ChannelGroup_SetFrequency(int32_t ChannelGroupID, int32_t Frequency) {
  return RunExport(api::kLocked, [&](CallFrame& frame) {
    frame.Header("TAVRIK_ChannelGroup_SetFrequency(0x%X, %d)", ChannelGroupID, Frequency);
    if (!frame.HasDevice()) return frame.Fail(TAVRIK_ERROR_NO_SOUND);
    if (Frequency < 100 || Frequency > 100000) return frame.Fail(TAVRIK_ERROR_INVALID_PARAM);
    ForEachVoiceOfGroup(ChannelGroupID, [&](int32_t slot) { (void)engine::VoiceSetFrequency(Engine(), slot, Frequency); });
    return frame.Done();
  });
}
