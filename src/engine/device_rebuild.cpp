#include "engine/device_rebuild.h"

#include <vector>

#include "engine/engine_device.h"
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
  Channel& channel = engine.channels[static_cast<size_t>(slot)];
  const source::PcmFormat* format = channel.sound ? channel.sound->GetFormat() : nullptr;
  if (format == nullptr) return false;
  const bool created =
      channel.Is3D() ? CreateBuffer3D(engine, slot, *format, channel.lengthFrames, engine.bufferSizeMilliseconds,
                                      engine.useAlgorithm, engine.eaxLevel, engine.useHardware3D)
                     : CreateBuffer2D(engine, slot, *format, channel.lengthFrames, engine.bufferSizeMilliseconds,
                                      engine.useHardware2D);
  if (!created) return false;
  channel.settings = saved;
  if (channel.Is3D() && !Succeeded(channel.buffer3D->SetAllParameters(saved.parameters3D, DS3D_IMMEDIATE))) {
    return false;
  }
  if (!Succeeded(channel.buffer->SetVolume(saved.volumeHundredthsDb))) return false;
  // 0: the voice never left its sound's own rate, which the new buffer has.
  if (saved.frequencyHz != 0 && !Succeeded(channel.buffer->SetFrequency(static_cast<uint32_t>(saved.frequencyHz)))) {
    return false;
  }
  if (channel.Is2D() && !Succeeded(channel.buffer->SetPan(saved.pan * 200 - 10000))) return false;
  const uint32_t position = channel.savedPositionFrames;
  const uint32_t fromRangeStart = position > channel.rangeStartFrames ? position - channel.rangeStartFrames : 0;
  return VoiceSetPlayPosition(engine, slot, fromRangeStart);
}

}  // namespace

bool RebuildDevice(Engine& engine, const std::optional<Guid>& identifier) {
  if (!engine.started) return false;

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
  if (!ApplyListener(engine, DS3D_IMMEDIATE)) return false;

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
      // Left without a buffer like the voices after it, for the next pass.
      VoiceDropBuffer(engine, static_cast<int32_t>(slot));
      return false;
    }
  }
  return true;
}

}  // namespace tavrik::engine
