#include "engine/device_rebuild.h"

#include <vector>

#include "engine/engine_device.h"
#include "engine/listener.h"
#include "engine/update_thread.h"
#include "engine/voice.h"

namespace tavrik::engine {

using namespace tavrik::platform;

void DeviceStop(Engine& engine) {
  StopUpdateThread(engine);
  CloseEaxListener(engine);
  // Voice buffers go before the device that made them.
  for (size_t slot = 0; slot < engine.channels.size(); ++slot) VoiceDropBuffer(engine, static_cast<int32_t>(slot));
  CloseDevice(engine);
  engine.channels.clear();
  engine.channels.shrink_to_fit();
  engine.hiddenWindow = 0;
  engine.started = false;
}

namespace {

bool RebuildVoice(Engine& engine, int32_t slot, const VoiceSettings& saved) {
  const Channel& channel = engine.channels[static_cast<size_t>(slot)];
  const uint32_t position = channel.savedPositionFrames;
  const uint32_t fromRangeStart = position > channel.rangeStartFrames ? position - channel.rangeStartFrames : 0;
  return VoiceMakeBufferAgain(engine, slot, saved, fromRangeStart);
}

}  // namespace

bool RebuildDevice(Engine& engine, const std::optional<Guid>& identifier) {
  if (!engine.started) return true;  // only the settings change, for the start

  std::vector<VoiceSettings> saved(engine.channels.size());
  for (size_t slot = 0; slot < engine.channels.size(); ++slot) {
    Channel& channel = engine.channels[slot];
    if (channel.IsFree()) continue;
    const int32_t index = static_cast<int32_t>(slot);
    uint32_t position = 0;
    if (VoiceGetPlayPosition(engine, index, position)) channel.savedPositionFrames = position;
    saved[slot] = channel.settings;
    VoiceDropBuffer(engine, index);
  }
  const DS3DLISTENER listener = engine.listenerParameters;

  CloseEaxListener(engine);
  CloseDevice(engine);
  if (!OpenDevice(engine, identifier)) return false;
  (void)OpenEaxListener(engine);
  engine.listenerParameters = listener;
  // A listener value the caller set and the device refused then (a
  // not-a-number) is refused again; that costs no voice.
  if (!ApplyListener(engine, DS3D_IMMEDIATE) && !HasListener(engine)) return false;

  // A voice that cannot be rebuilt is left without a buffer for the next
  // pass to free; the others are rebuilt all the same.
  bool everyVoice = true;
  for (size_t slot = 0; slot < engine.channels.size(); ++slot) {
    if (engine.channels[slot].IsFree()) continue;
    bool rebuilt = false;
    try {
      rebuilt = RebuildVoice(engine, static_cast<int32_t>(slot), saved[slot]);
    } catch (...) {
      // Memory ran out part of the way: no voice keeps half its buffers.
      VoiceDropBuffer(engine, static_cast<int32_t>(slot));
      throw;
    }
    if (!rebuilt) {
      VoiceDropBuffer(engine, static_cast<int32_t>(slot));
      everyVoice = false;
    }
  }
  return everyVoice;
}

}  // namespace tavrik::engine
