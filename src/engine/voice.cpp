// Buffer creation and the basic operations of one voice.
#include "engine/voice.h"

#include <algorithm>

#include "engine/device_vector.h"
#include "engine/listener.h"

namespace tavrik::engine {

using namespace tavrik::platform;

namespace {

constexpr uint32_t kFlags2D = DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME | DSBCAPS_GLOBALFOCUS;
constexpr uint32_t kFlags3D = DSBCAPS_CTRL3D | DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLVOLUME | DSBCAPS_GLOBALFOCUS |
                              DSBCAPS_MUTE3DATMAXDISTANCE;

// No range check: slot must index engine.channels.
Channel& At(Engine& engine, int32_t slot) { return engine.channels[static_cast<size_t>(slot)]; }

// A looping static buffer holds exactly the range it loops over, so that the
// device's own looping wraps at the range's end; any other the whole sound.
uint32_t StaticBufferFrames(const Channel& channel) {
  // Example: with the loop flag set and a range of 1000..5000, the buffer holds 4000 frames.
  // Without the loop flag, or with start not below end, it holds lengthFrames.
  const bool loopsOverRange = channel.Has(status::kLoop) && channel.rangeStartFrames < channel.rangeEndFrames;
  return loopsOverRange ? channel.rangeEndFrames - channel.rangeStartFrames : channel.lengthFrames;
}

// Picks a static buffer (the whole sound) or a streaming double buffer and
// creates it; fills in the sizes and the streaming and device-looping bits.
bool CreateSecondary(Engine& engine, Channel& channel, const WAVEFORMATEX& format, uint32_t flags,
                     uint32_t lengthFrames, int32_t bufferSizeMilliseconds, const Guid& algorithm) {
  if (!engine.HasDevice()) return false;
  // Frames in one half of a streaming buffer. For example, 44100 Hz and 100 ms give 4410. A
  // negative size clamps to 0, so lengthFrames < 0 is false, the streaming branch gives 0 bytes,
  // and creation fails.
  const uint64_t halfFrames =
      static_cast<uint64_t>(format.nSamplesPerSec) * static_cast<uint64_t>(std::max(bufferSizeMilliseconds, 0)) / 1000;
  BufferDescription description;
  description.lpwfxFormat = &format;
  description.guid3DAlgorithm = algorithm;
  uint64_t bytes;
  // A sound shorter than the whole double buffer goes static. For example, 6000 frames against 2 ×
  // 4410 = 8820 is static. Device looping follows the loop flag for a static buffer and is always
  // on for a streaming one, whose buffer plays as a ring.
  if (lengthFrames < 2 * halfFrames) {
    bytes = static_cast<uint64_t>(std::min(StaticBufferFrames(channel), lengthFrames)) * format.nBlockAlign;
    description.dwFlags = flags | DSBCAPS_STATIC;
    channel.Set(status::kStreaming, false);
    channel.Set(status::kDeviceLooping, channel.Has(status::kLoop));
  } else {
    bytes = 2 * halfFrames * format.nBlockAlign;
    description.dwFlags = flags;
    channel.Set(status::kStreaming, true);
    channel.Set(status::kDeviceLooping, true);
  }
  // Zero bytes (an empty sound or range, or no buffer time) and sizes dwBufferBytes cannot hold
  // are refused before the device sees them.
  if (bytes == 0 || bytes > UINT32_MAX) return false;
  description.dwBufferBytes = static_cast<uint32_t>(bytes);
  // On failure the buffer pointer is cleared, so a partly filled pointer never survives as a live
  // buffer.
  if (!Succeeded(engine.output.device->CreateSoundBuffer(description, &channel.buffer)) || !channel.buffer) {
    channel.buffer.reset();
    return false;
  }
  channel.bufferBytes = description.dwBufferBytes;
  // bufferFrames is what VoiceFitStaticBuffer compares against StaticBufferFrames.
  channel.bufferFrames = channel.bufferBytes / format.nBlockAlign;
  return true;
}

}  // namespace

// Takes the tag, rate and bit depth from the sound but the channel count from the caller: 2 for
// 2D, 1 for 3D. Example: 2 channels of 16 bits give nBlockAlign 4, and at 44100 Hz nAvgBytesPerSec
// is 176400.
WAVEFORMATEX VoiceBufferFormat(const source::PcmFormat& sound, uint16_t channels) {
  WAVEFORMATEX format{};
  format.wFormatTag = sound.wFormatTag;
  format.nChannels = channels;
  format.nSamplesPerSec = sound.nSamplesPerSec;
  format.wBitsPerSample = sound.wBitsPerSample;
  format.nBlockAlign = static_cast<uint16_t>(channels * sound.wBitsPerSample / 8);
  format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
  format.cbSize = 0;
  return format;
}

bool CreateBuffer2D(Engine& engine, int32_t slot, const source::PcmFormat& sound, uint32_t lengthFrames,
                    int32_t bufferSizeMilliseconds, int32_t useHardware) {
  const WAVEFORMATEX format = VoiceBufferFormat(sound, 2);
  // A useHardware of 0 forces software mixing; any other value leaves placement to the device.
  const uint32_t flags = kFlags2D | (useHardware == 0 ? DSBCAPS_LOCSOFTWARE : 0);
  return CreateSecondary(engine, At(engine, slot), format, flags, lengthFrames, bufferSizeMilliseconds,
                         DS3DALG_DEFAULT);
}

bool CreateBuffer3D(Engine& engine, int32_t slot, const source::PcmFormat& sound, uint32_t lengthFrames,
                    int32_t bufferSizeMilliseconds, int32_t useAlgorithm, int32_t eaxLevel, int32_t useHardware) {
  Channel& channel = At(engine, slot);
  const WAVEFORMATEX format = VoiceBufferFormat(sound, 1);
  const uint32_t flags = kFlags3D | (useHardware == 0 ? DSBCAPS_LOCSOFTWARE : 0);
  // Only 1..3 index kDs3dAlgorithms; 0 and out-of-range values take the default algorithm.
  const Guid algorithm = useAlgorithm >= 1 && useAlgorithm <= 3 ? kDs3dAlgorithms[useAlgorithm] : DS3DALG_DEFAULT;
  if (!CreateSecondary(engine, channel, format, flags, lengthFrames, bufferSizeMilliseconds, algorithm)) {
    return false;
  }
  channel.buffer3D = channel.buffer->Query3DBuffer();
  if (!channel.buffer3D) return false;
  channel.bufferPropertySet = channel.buffer->QueryPropertySet();
  // The 3D interface shares the buffer's property set on this device layer.
  if (eaxLevel != 0) channel.propertySet3D = channel.buffer->QueryPropertySet();
  channel.settings.parameters3D.dwSize = sizeof(DS3DBUFFER);
  // dwSize is set again after the read, so the kept record carries its size whatever the device
  // wrote. accepted3D starts as this record, so a rebuild has a fallback before any set has
  // succeeded.
  if (!Succeeded(channel.buffer3D->GetAllParameters(&channel.settings.parameters3D))) return false;
  channel.settings.parameters3D.dwSize = sizeof(DS3DBUFFER);
  channel.settings.accepted3D = channel.settings.parameters3D;
  return true;
}

// Always restarts from byte 0 and loops on the device when kDeviceLooping is set.
bool VoiceStart(Engine& engine, int32_t slot) {
  Channel& channel = At(engine, slot);
  if (!channel.buffer) return false;
  if (!Succeeded(channel.buffer->SetCurrentPosition(0))) return false;
  if (!Succeeded(channel.buffer->Play(channel.Has(status::kDeviceLooping) ? DSBPLAY_LOOPING : 0))) return false;
  channel.SetState(status::kPlaying);
  return true;
}

// The volume call's result is ignored; only a failed Stop returns false, leaving the state as it
// was.
bool VoiceStop(Engine& engine, int32_t slot) {
  Channel& channel = At(engine, slot);
  if (!channel.buffer) return false;
  (void)channel.buffer->SetVolume(DSBVOLUME_MIN);
  if (!Succeeded(channel.buffer->Stop())) return false;
  channel.handle = 0;
  channel.SetState(status::kStopped);
  return true;
}

// A nonzero flag pauses, and only a playing voice. A zero flag resumes, and only a paused one, so
// resuming a stopped voice returns false. The play cursor is kept in bytes and restored on resume.
bool VoicePause(Engine& engine, int32_t slot, int32_t flag) {
  Channel& channel = At(engine, slot);
  if (!channel.buffer) return false;
  if (flag != 0) {
    if (channel.State() != status::kPlaying) return false;
    uint32_t play = 0, write = 0;
    if (!Succeeded(channel.buffer->GetCurrentPosition(&play, &write))) return false;
    if (!Succeeded(channel.buffer->Stop())) return false;
    channel.pauseCursorBytes = play;
    channel.SetState(status::kPaused);
    return true;
  }
  if (channel.State() != status::kPaused) return false;
  if (!Succeeded(channel.buffer->SetCurrentPosition(channel.pauseCursorBytes))) return false;
  if (!Succeeded(channel.buffer->Play(channel.Has(status::kDeviceLooping) ? DSBPLAY_LOOPING : 0))) return false;
  channel.SetState(status::kPlaying);
  return true;
}

// Rebuilds with the engine's current buffer size, algorithm, EAX level and hardware flags, then
// replays the kept settings. The 3D record goes first; if the device refuses it, the last accepted
// record is tried before giving up.
bool VoiceMakeBufferAgain(Engine& engine, int32_t slot, const VoiceSettings& settings, uint32_t fromRangeStart) {
  Channel& channel = At(engine, slot);
  const source::PcmFormat* format = channel.sound ? channel.sound->GetFormat() : nullptr;
  if (format == nullptr) return false;
  const bool created =
      channel.Is3D() ? CreateBuffer3D(engine, slot, *format, channel.lengthFrames, engine.bufferSizeMilliseconds,
                                      engine.useAlgorithm, engine.eaxLevel, engine.useHardware3D)
                     : CreateBuffer2D(engine, slot, *format, channel.lengthFrames, engine.bufferSizeMilliseconds,
                                      engine.useHardware2D);
  if (!created) return false;
  channel.settings = settings;
  // A record holding a value the device refused when it was set is refused
  // again: the voice goes on with the last record the device took.
  if (channel.Is3D() && !Succeeded(channel.buffer3D->SetAllParameters(settings.parameters3D, DS3D_IMMEDIATE)) &&
      !Succeeded(channel.buffer3D->SetAllParameters(settings.accepted3D, DS3D_IMMEDIATE))) {
    return false;
  }
  if (!Succeeded(channel.buffer->SetVolume(settings.volumeHundredthsDb))) return false;
  // 0: the voice never left its sound's own rate, which the new buffer has.
  if (settings.frequencyHz != 0 && !Succeeded(channel.buffer->SetFrequency(static_cast<uint32_t>(settings.frequencyHz)))) {
    return false;
  }
  // Pan 0..100 maps to -10000..10000. For example, 50 gives 0 and 0 gives -10000.
  if (channel.Is2D() && !Succeeded(channel.buffer->SetPan(settings.pan * 200 - 10000))) return false;
  return VoiceSetPlayPosition(engine, slot, fromRangeStart);
}

bool VoiceFitStaticBuffer(Engine& engine, int32_t slot, uint32_t fromRangeStart) {
  Channel& channel = At(engine, slot);
  // Nothing to do without a buffer, for a streaming voice, or when the size already fits. Example:
  // turning on a loop over 1000..5000 in a 20000-frame static buffer gives 4000 ≠ 20000, so the
  // buffer is rebuilt.
  if (!channel.buffer || channel.Has(status::kStreaming) || channel.bufferFrames == StaticBufferFrames(channel)) {
    return true;
  }
  // A copy is needed because VoiceMakeBufferAgain assigns from its argument, and CreateBuffer3D
  // overwrites channel.settings.parameters3D on the way.
  const VoiceSettings settings = channel.settings;
  VoiceDropBuffer(engine, slot);
  if (VoiceMakeBufferAgain(engine, slot, settings, fromRangeStart)) return true;
  VoiceDropBuffer(engine, slot);  // the next pass frees the voice
  return false;
}

// The interfaces obtained from the buffer are released before the buffer itself.
void VoiceDropBuffer(Engine& engine, int32_t slot) {
  Channel& channel = At(engine, slot);
  channel.propertySet3D.reset();
  channel.buffer3D.reset();
  channel.bufferPropertySet.reset();
  channel.buffer.reset();
}

void VoiceRelease(Engine& engine, int32_t slot) {
  VoiceDropBuffer(engine, slot);
  Channel& channel = At(engine, slot);
  channel.SetState(status::kFree);
  // The slot lets its sound go now, not when it is reused: an unloaded sample
  // is freed as soon as its last voice ends.
  channel.sound.reset();
  // The loop range is reset too, so a reused slot starts without the old voice's range.
  channel.loopRange = LoopRangeFrames{};
}

bool VoiceSetVolume(Engine& engine, int32_t slot, int32_t hundredthsDb) {
  Channel& channel = At(engine, slot);
  if (!channel.buffer) return false;
  // Only what the device takes is kept: a rebuild sends the kept values again.
  if (!Succeeded(channel.buffer->SetVolume(hundredthsDb))) return false;
  channel.settings.volumeHundredthsDb = hundredthsDb;
  return true;
}

bool VoiceSetFrequency(Engine& engine, int32_t slot, int32_t hz) {
  Channel& channel = At(engine, slot);
  if (!channel.buffer) return false;
  // As with volume, the rate is kept only once the device takes it.
  if (!Succeeded(channel.buffer->SetFrequency(static_cast<uint32_t>(hz)))) return false;
  channel.settings.frequencyHz = hz;
  return true;
}

bool VoiceSetPan(Engine& engine, int32_t slot, int32_t pan) {
  Channel& channel = At(engine, slot);
  if (!channel.buffer) return false;
  // Values above 100 are clamped. Example: 150 becomes 100, sent as 10000, while -100 is sent as
  // -30000.
  pan = std::min(pan, 100);
  // The plays pass the caller's pan unchecked: one far below 0 must not
  // overflow on its way to the device, which refuses it all the same.
  const int64_t devicePan = std::max<int64_t>(int64_t{pan} * 200 - 10000, INT32_MIN);
  if (!Succeeded(channel.buffer->SetPan(static_cast<int32_t>(devicePan)))) return false;
  channel.settings.pan = pan;
  return true;
}

bool VoiceGetVolume(Engine& engine, int32_t slot, int32_t& hundredthsDb) {
  Channel& channel = At(engine, slot);
  return channel.buffer && Succeeded(channel.buffer->GetVolume(&hundredthsDb));
}

bool VoiceGetFrequency(Engine& engine, int32_t slot, int32_t& hz) {
  Channel& channel = At(engine, slot);
  uint32_t value = 0;
  if (!channel.buffer || !Succeeded(channel.buffer->GetFrequency(&value))) return false;
  hz = static_cast<int32_t>(value);
  return true;
}

bool VoiceGetPan(Engine& engine, int32_t slot, int32_t& pan) {
  Channel& channel = At(engine, slot);
  int32_t devicePan = 0;
  if (!channel.buffer || !Succeeded(channel.buffer->GetPan(&devicePan))) return false;
  // Inverse of the pan mapping, truncating. For example, -10000 gives 0, 0 gives 50, and -9990
  // gives 10 / 200 = 0.
  pan = (devicePan + 10000) / 200;
  return true;
}

namespace {

template <typename T>
bool StoreGiven(const std::optional<T>& given, T& stored) {
  // An absent value, or one equal to the stored value, is no change.
  if (!given || *given == stored) return false;
  stored = *given;
  return true;
}

bool StoreDistance(float given, float& stored) {
  // Zero is never stored. Since NaN fails both comparisons, a NaN given is treated like zero and
  // ignored as well.
  const bool nonZero = given < 0.0f || given > 0.0f;
  if (!nonZero || !FactorDiffers(given, stored)) return false;
  stored = given;
  return true;
}

}  // namespace

bool VoiceSet3D(Engine& engine, int32_t slot, const Voice3DChange& change, uint32_t apply) {
  Channel& channel = At(engine, slot);
  if (!channel.buffer3D) return false;
  DS3DBUFFER& record = channel.settings.parameters3D;
  bool changed = false;
  // |= so every given field is stored even after an earlier change. Nothing changed means true
  // with no device call.
  changed |= StoreVectorIfChanged(change.position, record.vPosition);
  changed |= StoreVectorIfChanged(change.velocity, record.vVelocity);
  changed |= StoreVectorIfChanged(change.orientation, record.vConeOrientation);
  changed |= StoreGiven(change.insideConeAngle, record.dwInsideConeAngle);
  changed |= StoreGiven(change.outsideConeAngle, record.dwOutsideConeAngle);
  changed |= StoreGiven(change.outsideVolumeHundredthsDb, record.lConeOutsideVolume);
  changed |= StoreDistance(change.minDistance, record.flMinDistance);
  changed |= StoreDistance(change.maxDistance, record.flMaxDistance);
  if (!changed) return true;
  // parameters3D already holds the new values. On a refusal, only accepted3D keeps the last record
  // the device took, which is what VoiceMakeBufferAgain falls back to.
  if (!Succeeded(channel.buffer3D->SetAllParameters(record, apply))) return false;
  channel.settings.accepted3D = record;
  return true;
}

bool VoiceSet3D(Engine& engine, int32_t slot, const Voice3DChange& change) {
  // Uses the listener's apply flag, so in listener mode 1 voice changes also wait for
  // CommitListener.
  return VoiceSet3D(engine, slot, change, ListenerApplyFlag(engine));
}

bool VoiceGet3DSettings(Engine& engine, int32_t slot, Voice3DSettings& out) {
  DS3DBUFFER record{};
  if (!VoiceGet3D(engine, slot, record)) return false;
  out = {FromDeviceVector(record.vPosition),   FromDeviceVector(record.vVelocity),
         FromDeviceVector(record.vConeOrientation), record.dwInsideConeAngle,
         record.dwOutsideConeAngle,             record.lConeOutsideVolume,
         record.flMinDistance,                  record.flMaxDistance};
  return true;
}

// Returns the kept record, not a device read, and fails for a voice without a 3D buffer.
bool VoiceGet3D(Engine& engine, int32_t slot, DS3DBUFFER& out) {
  Channel& channel = At(engine, slot);
  if (!channel.buffer3D) return false;
  out = channel.settings.parameters3D;
  return true;
}

// Makes the cast of the raw state in VoiceInfoAt valid for these four states.
static_assert(static_cast<uint32_t>(VoiceState::Playing) == status::kPlaying &&
              static_cast<uint32_t>(VoiceState::Stopped) == status::kStopped &&
              static_cast<uint32_t>(VoiceState::Paused) == status::kPaused &&
              static_cast<uint32_t>(VoiceState::Prepared) == status::kPrepared);

VoiceInfo VoiceInfoAt(const Engine& engine, int32_t slot) {
  const Channel& channel = engine.channels[static_cast<size_t>(slot)];
  VoiceInfo info;
  info.state = static_cast<VoiceState>(channel.State());
  info.is2D = channel.Is2D();
  info.is3D = channel.Is3D();
  info.loop = channel.Has(status::kLoop);
  info.priority = channel.priority;
  info.sourceRateHz = channel.sourceRateHz;
  info.lengthFrames = channel.lengthFrames;
  // Without a sound the length reads 0.
  info.soundLengthFrames = channel.sound ? channel.sound->GetLength() : 0;
  info.rangeStartFrames = channel.rangeStartFrames;
  info.rangeEndFrames = channel.rangeEndFrames;
  info.minDistance = channel.settings.parameters3D.flMinDistance;
  info.maxDistance = channel.settings.parameters3D.flMaxDistance;
  return info;
}

void VoiceSetPriority(Engine& engine, int32_t slot, int32_t priority) { At(engine, slot).priority = priority; }

bool VoiceSetLoop(Engine& engine, int32_t slot, bool loop) {
  (void)VoicePause(engine, slot, 1);
  Channel& channel = At(engine, slot);
  uint32_t position = 0;
  (void)VoiceGetPlayPosition(engine, slot, position);
  channel.Set(status::kLoop, loop);
  // A streaming buffer keeps device looping on as its ring, whatever the loop flag.
  if (!channel.Has(status::kStreaming)) channel.Set(status::kDeviceLooping, loop);
  // A static buffer looping over a range holds just the range.
  const uint32_t fromRangeStart = position > channel.rangeStartFrames ? position - channel.rangeStartFrames : 0;
  if (!VoiceFitStaticBuffer(engine, slot, fromRangeStart)) return false;
  (void)VoicePause(engine, slot, 0);
  return true;
}

void VoiceSetWorker(Engine& engine, int32_t slot, ChannelWorkerProc worker, int32_t user,
                    uint32_t intervalMilliseconds) {
  Channel& channel = At(engine, slot);
  channel.worker = worker;
  channel.workerUser = worker != nullptr ? user : 0;
  channel.workerIntervalMilliseconds = worker != nullptr ? intervalMilliseconds : 0;
  // The first interval runs from now, whatever the uptime.
  channel.workerLastCallMilliseconds = ClockMilliseconds();
}

}  // namespace tavrik::engine
