/*
 * Opens and closes the engine's device through the active driver, in the stereo primary format the
 * engine holds, and records the device list's algorithm, EAX and ZoomFX support for the current
 * device index. OpenEaxListener follows OpenDevice, since it needs the open device to make the
 * tiny static 3D buffer whose property set carries listener EAX settings. ApplyListener pushes the
 * engine's listener copy to the device.
 */
#include "engine/engine_device.h"

#include "engine/device_list.h"
#include "platform/driver_registry.h"

namespace tavrik::engine {

using namespace tavrik::platform;

namespace {

// The listener effect buffer: a tiny static 3D buffer that exists only for
// its property set.
constexpr uint32_t kListenerEffectBytes = 128;

}  // namespace

std::optional<Guid> DeviceIdentifierAt(int32_t index) {
  const std::optional<DeviceRecord> record = DeviceRecordAt(index);
  // An index outside the list gives no record, and so no identifier.
  return record ? record->identifier : std::nullopt;
}

bool OpenDevice(Engine& engine, const std::optional<Guid>& identifier) {
  DeviceOpenRequest request;
  request.identifier = identifier;
  request.window = engine.window;
  request.primaryFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME;
  // The primary format always has two channels; rate and bits come from the engine's settings, for
  // example 44100 Hz and 16 bits.
  request.format = MakePcmFormat(static_cast<uint32_t>(engine.sampleRateHz),
                                 static_cast<uint16_t>(engine.bitsPerSample), 2);
  // Passed by address so that opening can fill the engine's listener copy.
  request.listenerParameters = &engine.listenerParameters;
  const std::shared_ptr<DeviceDriver> driver = ActiveDriver();
  // Without an active driver the open fails at once, leaving the engine's device state as it was.
  if (!driver || !OpenDeviceForUse(*driver, request, engine.output)) return false;

  const std::optional<DeviceRecord> record = DeviceRecordAt(engine.deviceIndex);
  // Availability follows the engine's device index rather than the identifier passed in; when the
  // index has no record, every algorithm is marked unavailable.
  engine.algorithmAvailable = record ? record->algorithmSupport : std::array<bool, 4>{};
  return true;
}

void CloseDevice(Engine& engine) { engine.output.Close(); }

bool OpenEaxListener(Engine& engine) {
  // Support and effect objects are cleared first, so any early return leaves no values from the
  // previous device.
  engine.eaxSupport = {};
  engine.eaxLevel = 0;
  engine.zoomFxSupport = false;
  engine.listenerEffectSet.reset();
  engine.listenerEffectBuffer.reset();

  const std::optional<DeviceRecord> record = DeviceRecordAt(engine.deviceIndex);
  if (!record) return false;
  for (int version = 0; version < 4; ++version) {
    engine.eaxSupport[version] = record->eaxSupport[version];
    // The level ends at the highest supported version: support {true, true, false, true} gives 3.
    if (engine.eaxSupport[version]) engine.eaxLevel = version;
  }
  engine.zoomFxSupport = record->zoomFxSupport;

  // Support has already been copied from the record even when there is no device to make the
  // effect buffer on.
  if (!engine.HasDevice()) return false;
  const WAVEFORMATEX format = MakePcmFormat(44100, 16, 2);
  BufferDescription description;
  description.dwFlags = DSBCAPS_CTRL3D | DSBCAPS_STATIC;
  description.dwBufferBytes = kListenerEffectBytes;
  description.lpwfxFormat = &format;
  if (Succeeded(engine.output.device->CreateSoundBuffer(description, &engine.listenerEffectBuffer)) &&
      engine.listenerEffectBuffer) {
    engine.listenerEffectSet = engine.listenerEffectBuffer->QueryPropertySet();
  }
  // A buffer made without a property set is released as well, so both pointers are null together
  // after a failure.
  if (!engine.listenerEffectSet) {
    CloseEaxListener(engine);
    return false;
  }
  return true;
}

void CloseEaxListener(Engine& engine) {
  engine.listenerEffectSet.reset();
  engine.listenerEffectBuffer.reset();
}

bool ApplyListener(Engine& engine, uint32_t apply) {
  Listener3D* listener = engine.output.listener.get();
  if (listener == nullptr) return false;
  const DS3DLISTENER& p = engine.listenerParameters;
  // The && chain stops at the first refused setting; the ones after it are not sent.
  return Succeeded(listener->SetPosition(p.vPosition.x, p.vPosition.y, p.vPosition.z, apply)) &&
         Succeeded(listener->SetVelocity(p.vVelocity.x, p.vVelocity.y, p.vVelocity.z, apply)) &&
         Succeeded(listener->SetOrientation(p.vOrientFront.x, p.vOrientFront.y, p.vOrientFront.z, p.vOrientTop.x,
                                            p.vOrientTop.y, p.vOrientTop.z, apply)) &&
         Succeeded(listener->SetDistanceFactor(p.flDistanceFactor, apply)) &&
         Succeeded(listener->SetRolloffFactor(p.flRolloffFactor, apply)) &&
         Succeeded(listener->SetDopplerFactor(p.flDopplerFactor, apply));
}

bool SetSpeakerConfig(Engine& engine, uint32_t config) {
  // Without a device the call fails before touching the device pointer.
  return engine.HasDevice() && Succeeded(engine.output.device->SetSpeakerConfig(config));
}

bool GetSpeakerConfig(Engine& engine, uint32_t& config) {
  return engine.HasDevice() && Succeeded(engine.output.device->GetSpeakerConfig(&config));
}

}  // namespace tavrik::engine
