/*
 * Opens mixer devices with no real-time output and remembers the newest one's core weakly, so
 * Render and OutputFormat can reach it under the mutex without keeping it alive.
 */
#include "platform/render_driver.h"

#include "platform/mixer_device.h"

namespace tavrik::platform {

std::vector<DeviceDescription> RenderDriver::Enumerate() { return {{std::nullopt, "Render on demand"}}; }

DeviceResult RenderDriver::Open(const std::optional<Guid>& identifier, uint32_t, uint32_t cooperativeLevel,
                                std::unique_ptr<SoundDevice>* device) {
  // Only the one enumerated device, whose identifier is none, can be opened, and only at
  // cooperative levels 1 to 4.
  if (!device || identifier || cooperativeLevel == 0 || cooperativeLevel > 4) return kDsErrInvalidParam;
  auto opened = std::make_unique<MixerDevice>(nullptr);
  {
    std::lock_guard lock(mutex_);
    lastOpened_ = opened->Core();
  }
  *device = std::move(opened);
  return kDsOk;
}

std::vector<uint8_t> RenderDriver::Render(uint32_t frameCount) {
  std::shared_ptr<DeviceCore> core;
  {
    std::lock_guard lock(mutex_);
    core = lastOpened_.lock();
  }
  if (!core || core->IsClosed()) return {};
  const WAVEFORMATEX format = core->GetMixer().OutputFormat();
  // One block per frame: 100 frames at 16-bit stereo, block align 4, make 400 bytes.
  std::vector<uint8_t> bytes(static_cast<size_t>(frameCount) * format.nBlockAlign);
  core->GetMixer().Render(bytes.data(), frameCount);
  return bytes;
}

WAVEFORMATEX RenderDriver::OutputFormat() {
  std::shared_ptr<DeviceCore> core;
  {
    std::lock_guard lock(mutex_);
    core = lastOpened_.lock();
  }
  return core ? core->GetMixer().OutputFormat() : MakePcmFormat(44100, 16, 2);
}

}  // namespace tavrik::platform
