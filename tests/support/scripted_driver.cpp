/*
 * Simulates a sound driver for tests. ScriptedDriver keeps one shared ScriptedDeviceState per spec
 * and opens a ScriptedDevice over it by identifier; that device creates ScriptedBuffers and
 * registers them in the state through weak pointers. Buffers hand out listener, 3D-buffer and
 * property-set objects, and each of these keeps its buffer alive through a shared pointer. Most
 * operations first ask the state whether the spec refuses them, which also counts the call, and
 * lifecycle events go into the state's journal so tests can check their order. Listener and 3D
 * settings land in a pending copy and reach the live copy either at once or when
 * CommitDeferredSettings runs.
 */
#include "scripted_driver.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace tavrik::platform {
namespace {

// The EAX and ZoomFX sets are recognised by identifier; the scripted device
// supports a set when its spec says so.
struct KnownSet {
  // Identifier of a property set that QuerySupport and the property set's Get and Set recognise.
  Guid set;
  // For EAX sets this is the index looked up in spec.eax.
  int eaxVersion;  // 0: ZoomFX
};
constexpr KnownSet kKnownSets[] = {
    {DSPROPSETID_EAX10_ListenerProperties, 1}, {DSPROPSETID_EAX10_BufferProperties, 1},
    {DSPROPSETID_EAX20_ListenerProperties, 2}, {DSPROPSETID_EAX20_BufferProperties, 2},
    {DSPROPSETID_EAX30_ListenerProperties, 3}, {DSPROPSETID_EAX30_BufferProperties, 3},
    {DSPROPSETID_ZOOMFX_BufferProperties, 0},
};

// A set missing from the table is never supported. A listed EAX set follows spec.eax at its
// version, e.g. DSPROPSETID_EAX20_BufferProperties reads spec.eax[2]; the ZoomFX set follows
// spec.zoomFx.
bool SetSupported(const ScriptedDeviceSpec& spec, const Guid& set) {
  for (const KnownSet& known : kKnownSets) {
    if (!(known.set == set)) continue;
    return known.eaxVersion == 0 ? spec.zoomFx : spec.eax[known.eaxVersion];
  }
  return false;
}

class ScriptedListener final : public Listener3D {
 public:
  // The listener's values live on the primary buffer, not in this object, so releasing and
  // re-querying the listener keeps them.
  explicit ScriptedListener(std::shared_ptr<ScriptedBuffer> buffer) : buffer_(std::move(buffer)) {
    buffer_->device->Note("QueryListener");
  }
  ~ScriptedListener() override { buffer_->device->Note("ReleaseListener"); }

  DeviceResult GetAllParameters(DS3DLISTENER* out) override {
    if (out == nullptr || Refused(ScriptedOp::ListenerGet)) return kDsErrGeneric;
    *out = buffer_->listener;
    // SetAllParameters copies the caller's whole record, dwSize included, so the size field is
    // overwritten here before the record is returned.
    out->dwSize = sizeof(DS3DLISTENER);
    return kDsOk;
  }
  DeviceResult SetAllParameters(const DS3DLISTENER& params, uint32_t apply) override {
    return Change(apply, [&](DS3DLISTENER& l) { l = params; });
  }
  DeviceResult SetPosition(float x, float y, float z, uint32_t apply) override {
    return Change(apply, [&](DS3DLISTENER& l) { l.vPosition = {x, y, z}; });
  }
  DeviceResult SetVelocity(float x, float y, float z, uint32_t apply) override {
    return Change(apply, [&](DS3DLISTENER& l) { l.vVelocity = {x, y, z}; });
  }
  DeviceResult SetOrientation(float fx, float fy, float fz, float tx, float ty, float tz, uint32_t apply) override {
    return Change(apply, [&](DS3DLISTENER& l) {
      l.vOrientFront = {fx, fy, fz};
      l.vOrientTop = {tx, ty, tz};
    });
  }
  DeviceResult SetDistanceFactor(float f, uint32_t apply) override {
    return Change(apply, [&](DS3DLISTENER& l) { l.flDistanceFactor = f; });
  }
  DeviceResult SetRolloffFactor(float f, uint32_t apply) override {
    return Change(apply, [&](DS3DLISTENER& l) { l.flRolloffFactor = f; });
  }
  DeviceResult SetDopplerFactor(float f, uint32_t apply) override {
    return Change(apply, [&](DS3DLISTENER& l) { l.flDopplerFactor = f; });
  }
  // Every deferred listener and 3D buffer setting of the device goes live.
  DeviceResult CommitDeferredSettings() override {
    if (Refused(ScriptedOp::CommitDeferredSettings)) return kDsErrGeneric;
    // Strong pointers are collected under the device mutex and the copying happens after the lock
    // is released; buffers already destroyed are skipped because weak.lock() yields null.
    std::vector<std::shared_ptr<ScriptedBuffer>> live;
    {
      std::lock_guard lock(buffer_->device->mutex);
      for (auto& weak : buffer_->device->buffers)
        if (auto buffer = weak.lock()) live.push_back(std::move(buffer));
    }
    for (auto& buffer : live) {
      // This commits every live buffer of the device, not only this listener's primary buffer, so
      // a deferred 3D setting on a secondary buffer goes live here as well.
      buffer->listener = buffer->listenerPending;
      buffer->params3D = buffer->params3DPending;
    }
    return kDsOk;
  }

 private:
  bool Refused(ScriptedOp op) { return buffer_->device->Refused(op); }
  template <typename F>
  DeviceResult Change(uint32_t apply, F&& change) {
    // A refused set changes neither the pending copy nor the live copy.
    if (Refused(ScriptedOp::ListenerSet)) return kDsErrGeneric;
    change(buffer_->listenerPending);
    // With DS3D_IMMEDIATE both copies change; with any other apply value only the pending copy
    // does. For example, a deferred SetPosition(1, 2, 3) leaves listener.vPosition as it was until
    // CommitDeferredSettings runs.
    if (apply == DS3D_IMMEDIATE) change(buffer_->listener);
    return kDsOk;
  }
  std::shared_ptr<ScriptedBuffer> buffer_;
};

class Scripted3DBuffer final : public Buffer3D {
 public:
  explicit Scripted3DBuffer(std::shared_ptr<ScriptedBuffer> buffer) : buffer_(std::move(buffer)) {
    // Query3DBuffer hands this out only for a secondary buffer created with DSBCAPS_CTRL3D.
    buffer_->device->Note("Query3DBuffer");
  }
  ~Scripted3DBuffer() override { buffer_->device->Note("Release3DBuffer"); }

  DeviceResult GetAllParameters(DS3DBUFFER* out) override {
    if (out == nullptr || buffer_->device->Refused(ScriptedOp::Buffer3DGet)) return kDsErrGeneric;
    *out = buffer_->params3D;
    // The size is forced for the same reason as the listener's: SetAllParameters may have stored a
    // caller's dwSize.
    out->dwSize = sizeof(DS3DBUFFER);
    return kDsOk;
  }
  DeviceResult SetAllParameters(const DS3DBUFFER& p, uint32_t apply) override {
    return Change(apply, [&](DS3DBUFFER& b) { b = p; });
  }
  DeviceResult SetPosition(float x, float y, float z, uint32_t apply) override {
    return Change(apply, [&](DS3DBUFFER& b) { b.vPosition = {x, y, z}; });
  }
  DeviceResult SetVelocity(float x, float y, float z, uint32_t apply) override {
    return Change(apply, [&](DS3DBUFFER& b) { b.vVelocity = {x, y, z}; });
  }
  DeviceResult SetMinDistance(float d, uint32_t apply) override {
    return Change(apply, [&](DS3DBUFFER& b) { b.flMinDistance = d; });
  }
  DeviceResult SetMaxDistance(float d, uint32_t apply) override {
    return Change(apply, [&](DS3DBUFFER& b) { b.flMaxDistance = d; });
  }
  DeviceResult SetConeAngles(uint32_t inside, uint32_t outside, uint32_t apply) override {
    return Change(apply, [&](DS3DBUFFER& b) {
      b.dwInsideConeAngle = inside;
      b.dwOutsideConeAngle = outside;
    });
  }
  DeviceResult SetConeOrientation(float x, float y, float z, uint32_t apply) override {
    return Change(apply, [&](DS3DBUFFER& b) { b.vConeOrientation = {x, y, z}; });
  }
  DeviceResult SetConeOutsideVolume(int32_t v, uint32_t apply) override {
    return Change(apply, [&](DS3DBUFFER& b) { b.lConeOutsideVolume = v; });
  }
  DeviceResult SetMode(uint32_t mode, uint32_t apply) override {
    return Change(apply, [&](DS3DBUFFER& b) { b.dwMode = mode; });
  }

 private:
  template <typename F>
  DeviceResult Change(uint32_t apply, F&& change) {
    // Same pending/live rule as the listener, counted under Buffer3DSet instead of ListenerSet.
    if (buffer_->device->Refused(ScriptedOp::Buffer3DSet)) return kDsErrGeneric;
    change(buffer_->params3DPending);
    if (apply == DS3D_IMMEDIATE) change(buffer_->params3D);
    return kDsOk;
  }
  std::shared_ptr<ScriptedBuffer> buffer_;
};

class ScriptedPropertySet final : public PropertySet {
 public:
  explicit ScriptedPropertySet(std::shared_ptr<ScriptedBuffer> buffer) : buffer_(std::move(buffer)) {
    buffer_->device->Note("QueryPropertySet");
  }
  ~ScriptedPropertySet() override { buffer_->device->Note("ReleasePropertySet"); }

  DeviceResult Get(const Guid& set, uint32_t id, void*, uint32_t, void* data, uint32_t dataBytes,
                   uint32_t* bytesReturned) override {
    // A refused call, an unsupported set and a null data pointer all report kDsErrUnsupported.
    if (Unusable(ScriptedOp::PropertyGet, set) || data == nullptr) return kDsErrUnsupported;
    // The output is zeroed first, so an unstored property reads as all zeros. A stored 4-byte
    // value read into 8 bytes fills the first 4 and leaves the rest zero, and bytesReturned still
    // reports 8.
    std::memset(data, 0, dataBytes);
    for (const auto& p : buffer_->properties) {
      if (p.set == set && p.id == id) std::memcpy(data, p.data.data(), std::min<size_t>(dataBytes, p.data.size()));
    }
    if (bytesReturned) *bytesReturned = dataBytes;
    return kDsOk;
  }
  DeviceResult Set(const Guid& set, uint32_t id, void*, uint32_t, const void* data, uint32_t dataBytes) override {
    if (Unusable(ScriptedOp::PropertySet, set) || data == nullptr) return kDsErrUnsupported;
    auto bytes = static_cast<const uint8_t*>(data);
    for (auto& p : buffer_->properties) {
      if (p.set == set && p.id == id) {
        // Set replaces an existing entry, so each set and id pair has at most one entry and Get
        // finds at most one match.
        p.data.assign(bytes, bytes + dataBytes);
        return kDsOk;
      }
    }
    buffer_->properties.push_back({set, id, std::vector<uint8_t>(bytes, bytes + dataBytes)});
    return kDsOk;
  }
  DeviceResult QuerySupport(const Guid& set, uint32_t, uint32_t* support) override {
    if (support == nullptr || buffer_->device->Refused(ScriptedOp::PropertyQuerySupport)) return kDsErrGeneric;
    *support = SetSupported(buffer_->device->spec, set) ? (KSPROPERTY_SUPPORT_GET | KSPROPERTY_SUPPORT_SET) : 0;
    return kDsOk;
  }

 private:
  bool Unusable(ScriptedOp op, const Guid& set) {
    // Refused runs first, so the call is counted even when the set is unsupported.
    return buffer_->device->Refused(op) || !SetSupported(buffer_->device->spec, set);
  }
  std::shared_ptr<ScriptedBuffer> buffer_;
};

class ScriptedDevice final : public SoundDevice {
 public:
  // openCount rises with each open device on this state and falls in the destructor, so tests can
  // see whether a device is still open.
  explicit ScriptedDevice(std::shared_ptr<ScriptedDeviceState> state) : state_(std::move(state)) {
    std::lock_guard lock(state_->mutex);
    ++state_->openCount;
  }
  ~ScriptedDevice() override {
    state_->Note("CloseDevice");
    std::lock_guard lock(state_->mutex);
    --state_->openCount;
  }

  std::vector<std::string> TakeOutputNotices() override {
    std::lock_guard lock(state_->mutex);
    // Hands back the pending notices and leaves the list empty, so each notice is returned once.
    return std::exchange(state_->outputNotices, {});
  }

  DeviceResult CreateSoundBuffer(const BufferDescription& d, std::shared_ptr<SoundBuffer>* buffer) override {
    // A wrong dwSize is rejected before the refusal check, so that call is counted under neither
    // create operation.
    if (buffer == nullptr || d.dwSize != 36) return kDsErrInvalidParam;
    bool primary = (d.dwFlags & DSBCAPS_PRIMARYBUFFER) != 0;
    if (state_->Refused(primary ? ScriptedOp::CreatePrimaryBuffer : ScriptedOp::CreateSecondaryBuffer)) {
      return kDsErrGeneric;
    }
    if (!primary) {
      if (d.lpwfxFormat == nullptr || d.dwBufferBytes == 0) return kDsErrInvalidParam;
      if (d.dwFlags & DSBCAPS_CTRL3D) {
        bool known = false;
        // A 3D secondary buffer needs its guid3DAlgorithm to match one of the four kDs3dAlgorithms
        // entries whose spec.algorithms flag is true; an unknown algorithm or a disabled one gives
        // kDsErrUnsupported.
        for (int n = 0; n < 4; ++n) {
          if (d.guid3DAlgorithm == kDs3dAlgorithms[n]) known = state_->spec.algorithms[n];
        }
        if (!known) return kDsErrUnsupported;
      }
    }
    auto created = std::make_shared<ScriptedBuffer>(state_, d);
    state_->Note(primary ? "CreatePrimaryBuffer" : "CreateSecondaryBuffer");
    {
      std::lock_guard lock(state_->mutex);
      // The state keeps only a weak reference, so the caller's pointer decides how long the buffer
      // lives.
      state_->buffers.push_back(created);
    }
    *buffer = std::move(created);
    return kDsOk;
  }

  DeviceResult GetCaps(DSCAPS* caps) override {
    // The caller must set dwSize to sizeof(DSCAPS) on input; a null pointer, a wrong size or a
    // refusal all give the same generic error.
    if (caps == nullptr || caps->dwSize != sizeof(DSCAPS) || state_->Refused(ScriptedOp::GetCaps)) {
      return kDsErrGeneric;
    }
    *caps = state_->spec.caps;
    caps->dwSize = sizeof(DSCAPS);
    return kDsOk;
  }

  DeviceResult GetSpeakerConfig(uint32_t* config) override {
    if (config == nullptr || state_->Refused(ScriptedOp::GetSpeakerConfig)) return kDsErrGeneric;
    std::lock_guard lock(state_->mutex);
    *config = state_->speakerConfig;
    return kDsOk;
  }

  DeviceResult SetSpeakerConfig(uint32_t config) override {
    if (state_->Refused(ScriptedOp::SetSpeakerConfig)) return kDsErrGeneric;
    std::lock_guard lock(state_->mutex);
    state_->speakerConfig = config;
    return kDsOk;
  }

 private:
  std::shared_ptr<ScriptedDeviceState> state_;
};

}  // namespace

bool ScriptedDeviceState::Refused(ScriptedOp op) {
  std::lock_guard lock(mutex);
  // Every query is counted, including queries for operations the spec does not refuse, so Calls
  // reports attempts rather than refusals.
  ++calls[op];
  return spec.refused.count(op) != 0;
}

int ScriptedDeviceState::Calls(ScriptedOp op) {
  std::lock_guard lock(mutex);
  auto found = calls.find(op);
  // An operation never queried reads 0; find is used instead of operator[], so no entry is added.
  return found == calls.end() ? 0 : found->second;
}

void ScriptedDeviceState::Note(const std::string& event) {
  std::lock_guard lock(mutex);
  journal.push_back(event);
}

ScriptedBuffer::ScriptedBuffer(std::shared_ptr<ScriptedDeviceState> d, const BufferDescription& description)
    : flags(description.dwFlags), algorithm(description.guid3DAlgorithm), device(std::move(d)) {
  // Without a format, as for a primary buffer, format keeps its default value, and frequencyHz
  // below takes its sample rate from that.
  if (description.lpwfxFormat) format = *description.lpwfxFormat;
  bytes.assign(description.dwBufferBytes, 0);
  frequencyHz = format.nSamplesPerSec;
  params3D.dwSize = sizeof(DS3DBUFFER);
  params3D.dwInsideConeAngle = 360;
  params3D.dwOutsideConeAngle = 360;
  params3D.vConeOrientation = {0, 0, 1};
  params3D.flMinDistance = 1.0f;
  params3D.flMaxDistance = 1000000000.0f;
  listener.dwSize = sizeof(DS3DLISTENER);
  listener.vOrientFront = {0, 0, 1};
  listener.vOrientTop = {0, 1, 0};
  listener.flDistanceFactor = 1.0f;
  listener.flRolloffFactor = 1.0f;
  listener.flDopplerFactor = 1.0f;
  // The pending copies are taken after the defaults are filled in, so pending and live start equal
  // and a commit before any change alters nothing.
  listenerPending = listener;
  params3DPending = params3D;
}

ScriptedBuffer::~ScriptedBuffer() { device->Note(IsPrimary() ? "ReleasePrimaryBuffer" : "ReleaseSecondaryBuffer"); }

std::shared_ptr<Listener3D> ScriptedBuffer::QueryListener() {
  // The primary check comes first, so querying a secondary buffer for a listener is not counted as
  // a QueryListener call.
  if (!IsPrimary() || device->Refused(ScriptedOp::QueryListener)) return nullptr;
  return std::make_shared<ScriptedListener>(shared_from_this());
}

std::shared_ptr<Buffer3D> ScriptedBuffer::Query3DBuffer() {
  // Only a secondary buffer created with DSBCAPS_CTRL3D gets a 3D interface; as above, the buffer
  // checks run before the counted refusal check.
  if (IsPrimary() || !(flags & DSBCAPS_CTRL3D) || device->Refused(ScriptedOp::Query3DBuffer)) return nullptr;
  return std::make_shared<Scripted3DBuffer>(shared_from_this());
}

std::shared_ptr<PropertySet> ScriptedBuffer::QueryPropertySet() {
  if (device->Refused(ScriptedOp::QueryPropertySet)) return nullptr;
  return std::make_shared<ScriptedPropertySet>(shared_from_this());
}

DeviceResult ScriptedBuffer::SetFormat(const WAVEFORMATEX& f) {
  if (!IsPrimary() || device->Refused(ScriptedOp::SetFormat)) return kDsErrGeneric;
  format = f;
  return kDsOk;
}

DeviceResult ScriptedBuffer::GetFormat(WAVEFORMATEX* out) {
  if (out == nullptr) return kDsErrInvalidParam;
  *out = format;
  return kDsOk;
}

DeviceResult ScriptedBuffer::GetStatus(uint32_t* status) {
  if (status == nullptr || device->Refused(ScriptedOp::GetStatus)) return kDsErrGeneric;
  *status = (playing ? DSBSTATUS_PLAYING : 0) | (lost ? DSBSTATUS_BUFFERLOST : 0) |
            (playing && looping ? DSBSTATUS_LOOPING : 0);
  return kDsOk;
}

DeviceResult ScriptedBuffer::Restore() {
  // A refused Restore reports the buffer as lost and leaves the lost flag set.
  if (device->Refused(ScriptedOp::Restore)) return kDsErrBufferLost;
  lost = false;
  return kDsOk;
}

DeviceResult ScriptedBuffer::Lock(uint32_t offset, uint32_t length, void** region, uint32_t* regionBytes) {
  if (region == nullptr || regionBytes == nullptr || device->Refused(ScriptedOp::Lock)) return kDsErrGeneric;
  if (lost) return kDsErrBufferLost;
  // The subtraction form keeps offset + length from wrapping. For a 100-byte buffer, offset 90
  // with length 20 fails because 20 > 10, and offset 100 fails outright.
  if (length == 0 || offset >= bytes.size() || length > bytes.size() - offset) return kDsErrInvalidParam;
  *region = bytes.data() + offset;
  *regionBytes = length;
  return kDsOk;
}

// Lock hands out a pointer straight into bytes, so there is nothing to copy back here.
DeviceResult ScriptedBuffer::Unlock(void*, uint32_t) { return kDsOk; }

DeviceResult ScriptedBuffer::Play(uint32_t playFlags) {
  if (device->Refused(ScriptedOp::Play)) return kDsErrGeneric;
  if (lost) return kDsErrBufferLost;
  playing = true;
  // Looping comes only from DSBPLAY_LOOPING on each Play, so a later Play without the flag clears
  // it.
  looping = (playFlags & DSBPLAY_LOOPING) != 0;
  return kDsOk;
}

DeviceResult ScriptedBuffer::Stop() {
  if (device->Refused(ScriptedOp::Stop)) return kDsErrGeneric;
  // Stop leaves looping as it was; GetStatus reports looping only while the buffer is playing.
  playing = false;
  return kDsOk;
}

DeviceResult ScriptedBuffer::SetCurrentPosition(uint32_t cursor) {
  // The cursor must lie below the buffer size; the max with 1 lets an empty buffer accept cursor
  // 0.
  if (device->Refused(ScriptedOp::SetCurrentPosition) || cursor >= std::max<size_t>(bytes.size(), 1)) {
    return kDsErrInvalidParam;
  }
  playCursorBytes = cursor;
  return kDsOk;
}

DeviceResult ScriptedBuffer::GetCurrentPosition(uint32_t* play, uint32_t* write) {
  if (device->Refused(ScriptedOp::GetCurrentPosition)) return kDsErrGeneric;
  if (play) *play = playCursorBytes;
  // The write cursor always equals the play cursor, and Play does not move either one.
  if (write) *write = playCursorBytes;
  return kDsOk;
}

DeviceResult ScriptedBuffer::SetVolume(int32_t v) {
  // A refusal and an out-of-range volume both report kDsErrInvalidParam.
  if (device->Refused(ScriptedOp::SetVolume) || v < DSBVOLUME_MIN || v > DSBVOLUME_MAX) return kDsErrInvalidParam;
  volume = v;
  return kDsOk;
}

DeviceResult ScriptedBuffer::GetVolume(int32_t* v) {
  if (v == nullptr || device->Refused(ScriptedOp::GetVolume)) return kDsErrGeneric;
  *v = volume;
  return kDsOk;
}

DeviceResult ScriptedBuffer::SetPan(int32_t p) {
  if (device->Refused(ScriptedOp::SetPan) || p < DSBPAN_LEFT || p > DSBPAN_RIGHT) return kDsErrInvalidParam;
  pan = p;
  return kDsOk;
}

DeviceResult ScriptedBuffer::GetPan(int32_t* p) {
  if (p == nullptr || device->Refused(ScriptedOp::GetPan)) return kDsErrGeneric;
  *p = pan;
  return kDsOk;
}

DeviceResult ScriptedBuffer::SetFrequency(uint32_t hz) {
  if (device->Refused(ScriptedOp::SetFrequency) || hz < DSBFREQUENCY_MIN || hz > DSBFREQUENCY_MAX) {
    return kDsErrInvalidParam;
  }
  frequencyHz = hz;
  return kDsOk;
}

DeviceResult ScriptedBuffer::GetFrequency(uint32_t* hz) {
  if (hz == nullptr || device->Refused(ScriptedOp::GetFrequency)) return kDsErrGeneric;
  *hz = frequencyHz;
  return kDsOk;
}

ScriptedDriver::ScriptedDriver(std::vector<ScriptedDeviceSpec> devices, bool hasOutputDevices)
    : hasOutputDevices_(hasOutputDevices) {
  // Each spec gets its own state, shared by every device later opened on it, so the call counts
  // and the journal run across reopenings.
  for (auto& spec : devices) devices_.push_back(std::make_shared<ScriptedDeviceState>(std::move(spec)));
}

std::vector<DeviceDescription> ScriptedDriver::Enumerate() {
  std::vector<DeviceDescription> list;
  for (auto& d : devices_) list.push_back({d->spec.identifier, d->spec.description});
  return list;
}

DeviceResult ScriptedDriver::Open(const std::optional<Guid>& identifier, uint32_t, uint32_t,
                                  std::unique_ptr<SoundDevice>* device) {
  if (device == nullptr) return kDsErrInvalidParam;
  for (auto& d : devices_) {
    // The first spec with an equal identifier is opened. A refused Open is still counted but
    // writes no OpenDevice entry to the journal.
    if (d->spec.identifier != identifier) continue;
    if (d->Refused(ScriptedOp::Open)) return kDsErrGeneric;
    d->Note("OpenDevice");
    *device = std::make_unique<ScriptedDevice>(d);
    return kDsOk;
  }
  return kDsErrGeneric;
}

// A capability record with these flags and hardware counts, in which each free count is at most
// its matching maximum, e.g. 60 free of 64 mixing buffers.
DSCAPS FullFeaturedCaps() {
  DSCAPS c{};
  c.dwSize = sizeof(DSCAPS);
  c.dwFlags = DSCAPS_PRIMARYMONO | DSCAPS_PRIMARYSTEREO | DSCAPS_PRIMARY8BIT | DSCAPS_PRIMARY16BIT |
              DSCAPS_CONTINUOUSRATE | DSCAPS_EMULDRIVER | DSCAPS_CERTIFIED | DSCAPS_SECONDARYMONO |
              DSCAPS_SECONDARYSTEREO | DSCAPS_SECONDARY8BIT | DSCAPS_SECONDARY16BIT;
  c.dwMinSecondarySampleRate = 100;
  c.dwMaxSecondarySampleRate = 100000;
  c.dwPrimaryBuffers = 1;
  c.dwMaxHwMixingAllBuffers = 64;
  c.dwMaxHwMixingStaticBuffers = 32;
  c.dwMaxHwMixingStreamingBuffers = 32;
  c.dwFreeHwMixingAllBuffers = 60;
  c.dwFreeHwMixingStaticBuffers = 30;
  c.dwFreeHwMixingStreamingBuffers = 30;
  c.dwMaxHw3DAllBuffers = 32;
  c.dwMaxHw3DStaticBuffers = 16;
  c.dwMaxHw3DStreamingBuffers = 16;
  c.dwFreeHw3DAllBuffers = 31;
  c.dwFreeHw3DStaticBuffers = 15;
  c.dwFreeHw3DStreamingBuffers = 16;
  c.dwTotalHwMemBytes = 8388608;
  c.dwFreeHwMemBytes = 4194304;
  return c;
}

}  // namespace tavrik::platform
