/*
 * Edits the device's single listener record held by the mixer. Each setter passes a lambda to
 * Change, which runs ChangeDeferredRecord on the listener's applied and pending records under the
 * device lock, with IsValidListener as the check. GetAllParameters and CommitDeferredSettings take
 * the same lock, so these calls do not interleave with each other.
 */
#include "platform/mixer_listener.h"

#include "platform/deferred_record.h"

namespace tavrik::platform {

template <typename Edit>
DeviceResult MixerListener::Change(uint32_t apply, Edit change) {
  Mixer& mixer = core_->GetMixer();
  std::lock_guard lock(mixer.DeviceLock());
  ListenerState& state = mixer.Listener();
  bool appliedChanged = false;
  DeviceResult result = ChangeDeferredRecord(&state.applied, &state.pending, &state.hasDeferred, apply, change,
                                             IsValidListener, &appliedChanged);
  // state.version moves only when the helper reports that the applied record changed, not for a
  // setting held only in the pending record.
  if (appliedChanged) ++state.version;
  return result;
}

DeviceResult MixerListener::GetAllParameters(DS3DLISTENER* out) {
  // The caller must set dwSize to sizeof(DS3DLISTENER) first.
  if (!out || out->dwSize != sizeof(DS3DLISTENER)) return kDsErrInvalidParam;
  Mixer& mixer = core_->GetMixer();
  std::lock_guard lock(mixer.DeviceLock());
  *out = mixer.Listener().pending;  // the values last set, deferred ones included
  return kDsOk;
}

DeviceResult MixerListener::SetAllParameters(const DS3DLISTENER& params, uint32_t apply) {
  return Change(apply, [&](DS3DLISTENER& l) { l = params; });
}

DeviceResult MixerListener::SetPosition(float x, float y, float z, uint32_t apply) {
  return Change(apply, [&](DS3DLISTENER& l) { l.vPosition = {x, y, z}; });
}

DeviceResult MixerListener::SetVelocity(float x, float y, float z, uint32_t apply) {
  return Change(apply, [&](DS3DLISTENER& l) { l.vVelocity = {x, y, z}; });
}

DeviceResult MixerListener::SetOrientation(float frontX, float frontY, float frontZ, float topX, float topY,
                                           float topZ, uint32_t apply) {
  // Front and top change in one edit because IsValidListener rejects a parallel pair. Setting them
  // one at a time could pass through a rejected pair.
  return Change(apply, [&](DS3DLISTENER& l) {
    l.vOrientFront = {frontX, frontY, frontZ};
    l.vOrientTop = {topX, topY, topZ};
  });
}

DeviceResult MixerListener::SetDistanceFactor(float metresPerUnit, uint32_t apply) {
  // The distance factor must be finite and above 0. The rolloff and Doppler factors must lie in
  // 0..10.
  return Change(apply, [&](DS3DLISTENER& l) { l.flDistanceFactor = metresPerUnit; });
}

DeviceResult MixerListener::SetRolloffFactor(float factor, uint32_t apply) {
  return Change(apply, [&](DS3DLISTENER& l) { l.flRolloffFactor = factor; });
}

DeviceResult MixerListener::SetDopplerFactor(float factor, uint32_t apply) {
  return Change(apply, [&](DS3DLISTENER& l) { l.flDopplerFactor = factor; });
}

DeviceResult MixerListener::CommitDeferredSettings() {
  Mixer& mixer = core_->GetMixer();
  std::lock_guard lock(mixer.DeviceLock());
  // Called with the device lock already held by this method.
  mixer.CommitDeferredSettingsLocked();
  return kDsOk;
}

}  // namespace tavrik::platform
