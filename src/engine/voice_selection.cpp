// The operations on many voices at once: the engine-wide pause and stop, and
// those of a channel group or a sample. There is no group table: each call
// visits the live slots in order.
#include "engine/engine.h"
#include "engine/voice.h"

namespace tavrik::engine {
namespace {

template <typename Action>
void ForEachSelected(Engine& engine, VoiceSelection selection, Action action) {
  for (int32_t slot = 0; slot < engine.ChannelCount(); ++slot) {
    const Channel& channel = engine.channels[static_cast<size_t>(slot)];
    if (channel.IsFree()) continue;
    if (selection.channelGroupId && channel.channelGroupId != *selection.channelGroupId) continue;
    if (selection.sample && channel.sample != *selection.sample) continue;
    action(slot);
  }
}

}  // namespace

void PauseVoices(Engine& engine, VoiceSelection selection, int32_t flag) {
  ForEachSelected(engine, selection, [&](int32_t slot) { (void)VoicePause(engine, slot, flag); });
}

void StopVoices(Engine& engine, VoiceSelection selection) {
  ForEachSelected(engine, selection, [&](int32_t slot) { (void)VoiceStop(engine, slot); });
}

void SetVoicesVolume(Engine& engine, VoiceSelection selection, int32_t hundredthsDb) {
  ForEachSelected(engine, selection, [&](int32_t slot) { (void)VoiceSetVolume(engine, slot, hundredthsDb); });
}

void SetVoicesFrequency(Engine& engine, VoiceSelection selection, int32_t hz) {
  ForEachSelected(engine, selection, [&](int32_t slot) { (void)VoiceSetFrequency(engine, slot, hz); });
}

}  // namespace tavrik::engine
