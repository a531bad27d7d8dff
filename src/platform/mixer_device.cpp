#include "platform/mixer_device.h"

#include "platform/primary_buffer.h"
#include "platform/secondary_buffer.h"

namespace tavrik::platform {
namespace {
// Size the size field of a buffer description carries.
constexpr uint32_t kBufferDescriptionSize = 36;
}  // namespace

MixerDevice::MixerDevice(std::unique_ptr<AudioOutput> output, DeviceCore::OutputFactory replacement)
    : core_(std::make_shared<DeviceCore>(std::move(output), std::move(replacement))) {}

MixerDevice::~MixerDevice() { core_->Shutdown(); }

DeviceResult MixerDevice::CreateSoundBuffer(const BufferDescription& description,
                                            std::shared_ptr<SoundBuffer>* buffer) {
  if (!buffer || description.dwSize != kBufferDescriptionSize) return kDsErrInvalidParam;
  if (!(description.dwFlags & DSBCAPS_PRIMARYBUFFER)) return SecondaryBuffer::Create(core_, description, buffer);

  // The primary buffer has no length or format of its own; SetFormat sets
  // the output format.
  if (description.dwBufferBytes != 0 || description.lpwfxFormat != nullptr) return kDsErrInvalidParam;
  if (description.dwFlags & (DSBCAPS_STATIC | DSBCAPS_LOCHARDWARE)) return kDsErrInvalidParam;
  std::lock_guard lock(primaryMutex_);
  std::shared_ptr<SoundBuffer> primary = primary_.lock();
  if (!primary) {
    primary = std::make_shared<PrimaryBuffer>(core_, description.dwFlags);
    primary_ = primary;
  }
  *buffer = std::move(primary);
  return kDsOk;
}

DeviceResult MixerDevice::GetCaps(DSCAPS* caps) {
  if (!caps || caps->dwSize != sizeof(DSCAPS)) return kDsErrInvalidParam;
  *caps = DSCAPS{};
  caps->dwSize = sizeof(DSCAPS);
  // Every format at any rate is mixed in software; there are no hardware
  // buffers or hardware memory.
  caps->dwFlags = DSCAPS_CONTINUOUSRATE | DSCAPS_PRIMARYMONO | DSCAPS_PRIMARYSTEREO | DSCAPS_PRIMARY8BIT |
                  DSCAPS_PRIMARY16BIT | DSCAPS_SECONDARYMONO | DSCAPS_SECONDARYSTEREO | DSCAPS_SECONDARY8BIT |
                  DSCAPS_SECONDARY16BIT;
  caps->dwMinSecondarySampleRate = DSBFREQUENCY_MIN;
  caps->dwMaxSecondarySampleRate = DSBFREQUENCY_MAX;
  caps->dwPrimaryBuffers = 1;
  return kDsOk;
}

DeviceResult MixerDevice::GetSpeakerConfig(uint32_t* config) {
  if (!config) return kDsErrInvalidParam;
  *config = core_->GetMixer().SpeakerConfig();
  return kDsOk;
}

DeviceResult MixerDevice::SetSpeakerConfig(uint32_t config) {
  // The low byte names the configuration; the higher bytes (the stereo
  // speakers' geometry) are kept as given.
  if ((config & 0xFF) > DSSPEAKER_SURROUND) return kDsErrInvalidParam;
  core_->GetMixer().SetSpeakerConfig(config);
  return kDsOk;
}

std::vector<std::string> MixerDevice::TakeOutputNotices() { return core_->TakeOutputNotices(); }

}  // namespace tavrik::platform
