/*
 * Every setter of the buffer's 3D parameters goes through Change. Change takes the device lock and
 * hands an editing lambda to ChangeDeferredRecord, together with the voice's applied and pending
 * records, its deferred flag and IsValid3DBuffer. The getter reads the pending record under the
 * same lock.
 */
#include "platform/mixer_buffer_3d.h"

#include "platform/deferred_record.h"

namespace tavrik::platform {

template <typename Edit>
DeviceResult MixerBuffer3D::Change(uint32_t apply, Edit change) {
  std::lock_guard lock(buffer_.Core().GetMixer().DeviceLock());
  VoiceControl& c = buffer_.GetVoice().control;
  bool appliedChanged = false;
  // The lambdas capture their arguments by reference. This holds because the helper runs them
  // before Change returns.
  DeviceResult result = ChangeDeferredRecord(&c.applied3D, &c.pending3D, &c.hasDeferred3D, apply, change,
                                             IsValid3DBuffer, &appliedChanged);
  // paramVersion moves only when the helper reports that the applied record changed. A change kept
  // only in the pending record leaves it as it is.
  if (appliedChanged) ++c.paramVersion;
  return result;
}

DeviceResult MixerBuffer3D::GetAllParameters(DS3DBUFFER* out) {
  // dwSize must match exactly. A wrong size fails before the lock is taken.
  if (!out || out->dwSize != sizeof(DS3DBUFFER)) return kDsErrInvalidParam;
  std::lock_guard lock(buffer_.Core().GetMixer().DeviceLock());
  // The values last set, deferred ones included.
  *out = buffer_.GetVoice().control.pending3D;
  return kDsOk;
}

DeviceResult MixerBuffer3D::SetAllParameters(const DS3DBUFFER& params, uint32_t apply) {
  // The copy replaces dwSize too, so IsValid3DBuffer's size test applies to the caller's own
  // dwSize.
  return Change(apply, [&](DS3DBUFFER& b) { b = params; });
}

DeviceResult MixerBuffer3D::SetPosition(float x, float y, float z, uint32_t apply) {
  return Change(apply, [&](DS3DBUFFER& b) { b.vPosition = {x, y, z}; });
}

DeviceResult MixerBuffer3D::SetVelocity(float x, float y, float z, uint32_t apply) {
  return Change(apply, [&](DS3DBUFFER& b) { b.vVelocity = {x, y, z}; });
}

DeviceResult MixerBuffer3D::SetMinDistance(float distance, uint32_t apply) {
  // IsValid3DBuffer checks each distance on its own: it must be finite and above 0.
  return Change(apply, [&](DS3DBUFFER& b) { b.flMinDistance = distance; });
}

DeviceResult MixerBuffer3D::SetMaxDistance(float distance, uint32_t apply) {
  return Change(apply, [&](DS3DBUFFER& b) { b.flMaxDistance = distance; });
}

DeviceResult MixerBuffer3D::SetConeAngles(uint32_t insideDegrees, uint32_t outsideDegrees, uint32_t apply) {
  // Both angles change in one edit, so they are checked together. Each must be at most 360.
  return Change(apply, [&](DS3DBUFFER& b) {
    b.dwInsideConeAngle = insideDegrees;
    b.dwOutsideConeAngle = outsideDegrees;
  });
}

DeviceResult MixerBuffer3D::SetConeOrientation(float x, float y, float z, uint32_t apply) {
  return Change(apply, [&](DS3DBUFFER& b) { b.vConeOrientation = {x, y, z}; });
}

DeviceResult MixerBuffer3D::SetConeOutsideVolume(int32_t volumeHundredthsDb, uint32_t apply) {
  return Change(apply, [&](DS3DBUFFER& b) { b.lConeOutsideVolume = volumeHundredthsDb; });
}

DeviceResult MixerBuffer3D::SetMode(uint32_t mode, uint32_t apply) {
  return Change(apply, [&](DS3DBUFFER& b) { b.dwMode = mode; });
}

}  // namespace tavrik::platform
