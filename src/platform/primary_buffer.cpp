/*
 * Implements the device's primary buffer on top of the shared DeviceCore. Format, status,
 * frequency and volume calls read or set the core's output and mixer. Play asks the core to run
 * the output. The listener and property set it hands out keep this buffer alive. Writing data,
 * setting the position, pan and frequency changes are refused.
 */
#include "platform/primary_buffer.h"

#include "platform/mixer_listener.h"
#include "platform/parameter_checks.h"
#include "platform/unsupported_property_set.h"

namespace tavrik::platform {

std::shared_ptr<Listener3D> PrimaryBuffer::QueryListener() {
  if (!(flags_ & DSBCAPS_CTRL3D)) return nullptr;
  // The aliasing constructor points at the core but owns this buffer, so the listener keeps the
  // buffer alive. shared_from_this requires the buffer to be held by a shared_ptr already.
  return std::make_shared<MixerListener>(std::shared_ptr<DeviceCore>(shared_from_this(), core_.get()));
}

// A primary buffer has no 3D buffer of its own.
std::shared_ptr<Buffer3D> PrimaryBuffer::Query3DBuffer() { return nullptr; }

std::shared_ptr<PropertySet> PrimaryBuffer::QueryPropertySet() {
  return std::make_shared<UnsupportedPropertySet>(shared_from_this());
}

DeviceResult PrimaryBuffer::SetFormat(const WAVEFORMATEX& format) {
  if (!IsPcmFormat(format, kMinOutputRateHz, kMaxOutputRateHz)) return kDsErrInvalidParam;
  WAVEFORMATEX clean = format;
  // PCM carries no extra format bytes, so any cbSize the caller passed is dropped before the
  // format reaches the core.
  clean.cbSize = 0;
  return core_->SetOutputFormat(clean);
}

DeviceResult PrimaryBuffer::GetFormat(WAVEFORMATEX* out) {
  if (!out) return kDsErrInvalidParam;
  *out = core_->OutputFormat();
  return kDsOk;
}

DeviceResult PrimaryBuffer::GetStatus(uint32_t* status) {
  if (!status) return kDsErrInvalidParam;
  *status = core_->OutputRunning() ? (DSBSTATUS_PLAYING | DSBSTATUS_LOOPING) : 0;
  return kDsOk;
}

// There is no buffer memory to lose, so restoring always succeeds.
DeviceResult PrimaryBuffer::Restore() { return kDsOk; }

// Writing the mix directly is not offered.
DeviceResult PrimaryBuffer::Lock(uint32_t, uint32_t, void**, uint32_t*) { return kDsErrUnsupported; }
DeviceResult PrimaryBuffer::Unlock(void*, uint32_t) { return kDsErrUnsupported; }

DeviceResult PrimaryBuffer::Play(uint32_t flags) {
  // Only DSBPLAY_LOOPING may be set. It is accepted but not passed on to the core.
  if (flags & ~DSBPLAY_LOOPING) return kDsErrInvalidParam;
  return core_->EnsureOutputRunning();
}

// The output keeps running while the device is open, as a primary buffer
// does while any secondary buffer may play.
DeviceResult PrimaryBuffer::Stop() { return kDsOk; }

DeviceResult PrimaryBuffer::SetCurrentPosition(uint32_t) { return kDsErrUnsupported; }

DeviceResult PrimaryBuffer::GetCurrentPosition(uint32_t* playCursorBytes, uint32_t* writeCursorBytes) {
  // Either pointer may be null, but not both. Any cursor asked for reads 0.
  if (!playCursorBytes && !writeCursorBytes) return kDsErrInvalidParam;
  if (playCursorBytes) *playCursorBytes = 0;
  if (writeCursorBytes) *writeCursorBytes = 0;
  return kDsOk;
}

DeviceResult PrimaryBuffer::SetVolume(int32_t hundredthsDb) {
  // Volume requires DSBCAPS_CTRLVOLUME and sets the mixer's master volume in hundredths of a dB.
  // GetVolume reads it without needing that flag.
  if (!(flags_ & DSBCAPS_CTRLVOLUME)) return kDsErrUnsupported;
  if (hundredthsDb < DSBVOLUME_MIN || hundredthsDb > DSBVOLUME_MAX) return kDsErrInvalidParam;
  core_->GetMixer().SetMasterVolume(hundredthsDb);
  return kDsOk;
}

DeviceResult PrimaryBuffer::GetVolume(int32_t* hundredthsDb) {
  if (!hundredthsDb) return kDsErrInvalidParam;
  *hundredthsDb = core_->GetMixer().MasterVolume();
  return kDsOk;
}

DeviceResult PrimaryBuffer::SetPan(int32_t) { return kDsErrUnsupported; }

DeviceResult PrimaryBuffer::GetPan(int32_t* pan) {
  if (!pan) return kDsErrInvalidParam;
  *pan = 0;
  return kDsOk;
}

DeviceResult PrimaryBuffer::SetFrequency(uint32_t) { return kDsErrUnsupported; }

DeviceResult PrimaryBuffer::GetFrequency(uint32_t* hz) {
  if (!hz) return kDsErrInvalidParam;
  *hz = core_->OutputFormat().nSamplesPerSec;
  return kDsOk;
}

}  // namespace tavrik::platform
