#include "platform/secondary_buffer.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

#include "platform/eax_property_set.h"
#include "platform/mixer_buffer_3d.h"
#include "platform/parameter_checks.h"
#include "platform/unsupported_property_set.h"
#include "platform/zoomfx_property_set.h"

namespace tavrik::platform {
namespace {

// How far ahead of the play cursor the mixer has already read: the two
// frames the 4-point interpolator looks ahead.
constexpr uint32_t kWriteLeadFrames = 2;

// The HRTF algorithms need the measured responses at the output rate;
// without them they are unsupported.
DeviceResult Check3DAlgorithm(Mixer& mixer, const Guid& algorithm, std::optional<HrtfLength>* hrtf) {
  if (algorithm == DS3DALG_DEFAULT || algorithm == DS3DALG_NO_VIRTUALIZATION) return kDsOk;
  if (algorithm == DS3DALG_HRTF_FULL || algorithm == DS3DALG_HRTF_LIGHT) {
    if (!mixer.LoadHrtf()) return kDsErrUnsupported;
    *hrtf = algorithm == DS3DALG_HRTF_FULL ? HrtfLength::Full : HrtfLength::Light;
    return kDsOk;
  }
  return kDsErrInvalidParam;
}

}  // namespace

DeviceResult SecondaryBuffer::Create(const std::shared_ptr<DeviceCore>& core, const BufferDescription& description,
                                     std::shared_ptr<SoundBuffer>* buffer) {
  if (description.lpwfxFormat == nullptr) return kDsErrInvalidParam;
  const WAVEFORMATEX& format = *description.lpwfxFormat;
  if (!IsPcmFormat(format, DSBFREQUENCY_MIN, DSBFREQUENCY_MAX)) return kDsErrInvalidParam;
  const uint32_t bytes = description.dwBufferBytes;
  if (bytes == 0 || bytes > kMaxBufferBytes || bytes % format.nBlockAlign != 0) return kDsErrInvalidParam;
  // The mixer has no hardware buffers to place a buffer in.
  if (description.dwFlags & DSBCAPS_LOCHARDWARE) return kDsErrUnsupported;
  const bool is3D = (description.dwFlags & DSBCAPS_CTRL3D) != 0;
  std::optional<HrtfLength> hrtf;
  if (is3D) {
    DeviceResult algorithm = Check3DAlgorithm(core->GetMixer(), description.guid3DAlgorithm, &hrtf);
    if (!Succeeded(algorithm)) return algorithm;
  }

  auto voice = std::make_shared<Voice>();
  voice->data.reset(new (std::nothrow) uint8_t[bytes]);
  if (!voice->data) return kDsErrOutOfMemory;
  std::memset(voice->data.get(), format.wBitsPerSample == 8 ? 0x80 : 0x00, bytes);  // silence
  voice->format = format;
  voice->format.cbSize = 0;
  voice->flags = description.dwFlags;
  voice->sizeInBytes = bytes;
  voice->frameCount = bytes / format.nBlockAlign;
  // A stereo 3D buffer is placed as one point source: its channels are averaged.
  voice->is3D = is3D;
  voice->hrtf = hrtf;
  voice->control.frequencyHz = format.nSamplesPerSec;
  voice->control.applied3D = Default3DBuffer();
  voice->control.pending3D = Default3DBuffer();

  core->GetMixer().AddVoice(voice);
  *buffer = std::make_shared<SecondaryBuffer>(core, std::move(voice));
  return kDsOk;
}

SecondaryBuffer::SecondaryBuffer(std::shared_ptr<DeviceCore> core, std::shared_ptr<Voice> voice)
    : core_(std::move(core)), voice_(std::move(voice)) {}

SecondaryBuffer::~SecondaryBuffer() { core_->GetMixer().RemoveVoice(voice_.get()); }

std::shared_ptr<Listener3D> SecondaryBuffer::QueryListener() { return nullptr; }

std::shared_ptr<Buffer3D> SecondaryBuffer::Query3DBuffer() {
  if (!voice_->is3D) return nullptr;
  return std::make_shared<MixerBuffer3D>(Link());
}

std::shared_ptr<PropertySet> SecondaryBuffer::QueryPropertySet() {
  std::shared_ptr<PropertySet> others = std::make_shared<UnsupportedPropertySet>(shared_from_this());
  // ZoomFX and EAX live on 3D buffers: the EAX listener sets for the
  // device's room, the buffer sets and the ZoomFX box for this voice.
  if (!voice_->is3D) return others;
  others = std::make_shared<ZoomFxPropertySet>(Link(), std::move(others));
  return std::make_shared<EaxPropertySet>(Link(), std::move(others));
}

DeviceResult SecondaryBuffer::SetFormat(const WAVEFORMATEX&) { return kDsErrUnsupported; }

DeviceResult SecondaryBuffer::GetFormat(WAVEFORMATEX* out) {
  if (!out) return kDsErrInvalidParam;
  *out = voice_->format;
  return kDsOk;
}

DeviceResult SecondaryBuffer::GetStatus(uint32_t* status) {
  if (!status) return kDsErrInvalidParam;
  std::lock_guard lock(core_->GetMixer().DeviceLock());
  const VoiceControl& c = voice_->control;
  *status = c.playing ? (DSBSTATUS_PLAYING | (c.looping ? DSBSTATUS_LOOPING : 0)) : 0;
  return kDsOk;
}

// Software buffers live in ordinary memory and are never lost.
DeviceResult SecondaryBuffer::Restore() { return kDsOk; }

DeviceResult SecondaryBuffer::Lock(uint32_t offsetBytes, uint32_t lengthBytes, void** region,
                                   uint32_t* regionBytes) {
  if (!region || !regionBytes) return kDsErrInvalidParam;
  const uint32_t size = voice_->sizeInBytes;
  if (lengthBytes == 0 || offsetBytes >= size || lengthBytes > size - offsetBytes) return kDsErrInvalidParam;
  std::lock_guard regionGuard(regionMutex_);
  if (regionOut_) return kDsErrGeneric;
  bool playing;
  {
    // A pass that took the voice before it was stopped may still be reading
    // any of its data: the engine, which writes a stopped buffer anywhere,
    // gets the region once that pass is done.
    Mixer& mixer = core_->GetMixer();
    std::unique_lock lock(mixer.DeviceLock());
    playing = voice_->control.playing;
    if (!playing) mixer.WaitForPassInFlightLocked(lock);
  }
  uint8_t* at = voice_->data.get() + offsetBytes;
  regionIsCopy_ = false;
  if (playing) {
    if (copyCapacityBytes_ < lengthBytes) {
      copy_.reset(new (std::nothrow) uint8_t[lengthBytes]);
      copyCapacityBytes_ = copy_ ? lengthBytes : 0;
    }
    if (copy_) {
      // The copy starts as what the region holds, as the region itself would.
      std::memcpy(copy_.get(), at, lengthBytes);
      at = copy_.get();
      regionIsCopy_ = true;
    } else {
      inPlaceGuard_ = std::unique_lock(voice_->dataMutex);
    }
  }
  regionOut_ = true;
  regionOffsetBytes_ = offsetBytes;
  regionBytes_ = lengthBytes;
  *region = at;
  *regionBytes = lengthBytes;
  return kDsOk;
}

DeviceResult SecondaryBuffer::Unlock(void* region, uint32_t regionBytes) {
  std::lock_guard regionGuard(regionMutex_);
  const uint8_t* begin = regionIsCopy_ ? copy_.get() : voice_->data.get() + regionOffsetBytes_;
  const uint8_t* at = static_cast<const uint8_t*>(region);
  if (!regionOut_ || at < begin || at >= begin + regionBytes_) return kDsErrInvalidParam;
  if (regionBytes > static_cast<uint32_t>(begin + regionBytes_ - at)) return kDsErrInvalidParam;
  if (regionIsCopy_) {
    std::lock_guard dataGuard(voice_->dataMutex);
    std::memcpy(voice_->data.get() + regionOffsetBytes_ + (at - begin), at, regionBytes);
  }
  if (inPlaceGuard_.owns_lock()) inPlaceGuard_.unlock();
  regionOut_ = false;
  // Releasing the device lock publishes bytes written in place: every later
  // pass takes the lock before it reads the voice's data.
  std::lock_guard lock(core_->GetMixer().DeviceLock());
  return kDsOk;
}

DeviceResult SecondaryBuffer::Play(uint32_t flags) {
  if (flags & ~DSBPLAY_LOOPING) return kDsErrInvalidParam;
  {
    std::lock_guard lock(core_->GetMixer().DeviceLock());
    VoiceControl& c = voice_->control;
    if (!c.playing) {
      c.playing = true;
      c.restarted = true;
      ++c.cursorGeneration;
    }
    c.looping = (flags & DSBPLAY_LOOPING) != 0;
    ++c.commandGeneration;
  }
  // An output that starts with the first sound (the wave file writer) then
  // begins with this buffer's first frame.
  DeviceResult output = core_->EnsureOutputRunning();
  if (!Succeeded(output)) {
    std::lock_guard lock(core_->GetMixer().DeviceLock());
    voice_->control.playing = false;
    ++voice_->control.commandGeneration;
  }
  return output;
}

DeviceResult SecondaryBuffer::Stop() {
  std::lock_guard lock(core_->GetMixer().DeviceLock());
  voice_->control.playing = false;
  ++voice_->control.commandGeneration;
  return kDsOk;
}

DeviceResult SecondaryBuffer::SetCurrentPosition(uint32_t playCursorBytes) {
  if (playCursorBytes >= voice_->sizeInBytes) return kDsErrInvalidParam;
  std::lock_guard lock(core_->GetMixer().DeviceLock());
  VoiceControl& c = voice_->control;
  c.positionFixed = static_cast<uint64_t>(playCursorBytes / voice_->format.nBlockAlign) << kPositionFractionBits;
  // Reported as set until a pass has read from there.
  c.cursorLagFrames = 0;
  ++c.cursorGeneration;
  ++c.commandGeneration;
  return kDsOk;
}

DeviceResult SecondaryBuffer::GetCurrentPosition(uint32_t* playCursorBytes, uint32_t* writeCursorBytes) {
  if (!playCursorBytes && !writeCursorBytes) return kDsErrInvalidParam;
  uint64_t frame;
  uint64_t lag;
  {
    std::lock_guard lock(core_->GetMixer().DeviceLock());
    const VoiceControl& c = voice_->control;
    frame = c.positionFixed >> kPositionFractionBits;
    // Before the first frame of a one-shot buffer there is nothing to read.
    lag = c.looping || frame > 0 ? c.cursorLagFrames : 0;
  }
  const uint32_t blockAlign = voice_->format.nBlockAlign;
  const uint64_t frameCount = voice_->frameCount;
  if (playCursorBytes) *playCursorBytes = static_cast<uint32_t>((frame + frameCount - lag) % frameCount) * blockAlign;
  if (writeCursorBytes)
    *writeCursorBytes = static_cast<uint32_t>((frame + kWriteLeadFrames) % frameCount) * blockAlign;
  return kDsOk;
}

DeviceResult SecondaryBuffer::SetVolume(int32_t hundredthsDb) {
  if (!(voice_->flags & DSBCAPS_CTRLVOLUME)) return kDsErrUnsupported;
  if (hundredthsDb < DSBVOLUME_MIN || hundredthsDb > DSBVOLUME_MAX) return kDsErrInvalidParam;
  std::lock_guard lock(core_->GetMixer().DeviceLock());
  voice_->control.volumeHundredthsDb = hundredthsDb;
  ++voice_->control.paramVersion;
  return kDsOk;
}

DeviceResult SecondaryBuffer::GetVolume(int32_t* hundredthsDb) {
  if (!hundredthsDb) return kDsErrInvalidParam;
  std::lock_guard lock(core_->GetMixer().DeviceLock());
  *hundredthsDb = voice_->control.volumeHundredthsDb;
  return kDsOk;
}

DeviceResult SecondaryBuffer::SetPan(int32_t pan) {
  if (!(voice_->flags & DSBCAPS_CTRLPAN)) return kDsErrUnsupported;
  if (pan < DSBPAN_LEFT || pan > DSBPAN_RIGHT) return kDsErrInvalidParam;
  std::lock_guard lock(core_->GetMixer().DeviceLock());
  voice_->control.pan = pan;
  ++voice_->control.paramVersion;
  return kDsOk;
}

DeviceResult SecondaryBuffer::GetPan(int32_t* pan) {
  if (!pan) return kDsErrInvalidParam;
  std::lock_guard lock(core_->GetMixer().DeviceLock());
  *pan = voice_->control.pan;
  return kDsOk;
}

DeviceResult SecondaryBuffer::SetFrequency(uint32_t hz) {
  if (!(voice_->flags & DSBCAPS_CTRLFREQUENCY)) return kDsErrUnsupported;
  // 0 restores the buffer format's own rate.
  if (hz == 0) hz = voice_->format.nSamplesPerSec;
  if (hz < DSBFREQUENCY_MIN || hz > DSBFREQUENCY_MAX) return kDsErrInvalidParam;
  std::lock_guard lock(core_->GetMixer().DeviceLock());
  voice_->control.frequencyHz = hz;
  ++voice_->control.paramVersion;
  return kDsOk;
}

DeviceResult SecondaryBuffer::GetFrequency(uint32_t* hz) {
  if (!hz) return kDsErrInvalidParam;
  std::lock_guard lock(core_->GetMixer().DeviceLock());
  *hz = voice_->control.frequencyHz;
  return kDsOk;
}

}  // namespace tavrik::platform
