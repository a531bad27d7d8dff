/*
 * Keeps the engine's copy of the listener record in engine.listenerParameters and passes changes
 * on to the device's 3D listener. Each setter compares the new value with the stored one, writes
 * it into the copy before any device call, and only then calls the listener with the apply flag.
 * So an unchanged value returns true with no device call, and without a listener the copy still
 * changes while the setter returns false. Getters read the copy, never the device. The listener
 * worker's fields are stored here for the update pass to call.
 */
#include "engine/listener.h"

#include "engine/device_vector.h"
#include "engine/engine.h"
#include "engine/engine_device.h"

namespace tavrik::engine {

using namespace tavrik::platform;

namespace {

// Returns a reference into the stored record, so SetListenerFactor can compare and overwrite in
// place. Doppler, and any value outside the three enumerators, lands on the Doppler field.
float& FactorField(DS3DLISTENER& listener, ListenerFactor factor) {
  switch (factor) {
    case ListenerFactor::Distance: return listener.flDistanceFactor;
    case ListenerFactor::Rolloff: return listener.flRolloffFactor;
    case ListenerFactor::Doppler: break;
  }
  return listener.flDopplerFactor;
}

}  // namespace

bool HasListener(const Engine& engine) { return engine.output.listener != nullptr; }

// Only listenerMode 1 defers; 0 or any other value applies at once.
uint32_t ListenerApplyFlag(const Engine& engine) {
  return engine.listenerMode == 1 ? DS3D_DEFERRED : DS3D_IMMEDIATE;
}

// Built from the engine's copy, so it answers without a listener and reports values the device may
// have refused.
ListenerPose GetListenerPose(const Engine& engine) {
  const DS3DLISTENER& record = engine.listenerParameters;
  return {FromDeviceVector(record.vPosition), FromDeviceVector(record.vVelocity),
          FromDeviceVector(record.vOrientFront), FromDeviceVector(record.vOrientTop)};
}

// A null worker zeroes user and interval, so a cleared worker leaves no stale values behind.
void SetListenerWorker(Engine& engine, ListenerWorkerProc worker, int32_t user, uint32_t intervalMilliseconds) {
  ListenerWorker& installed = engine.listenerWorker;
  installed.worker = worker;
  installed.user = worker != nullptr ? user : 0;
  installed.intervalMilliseconds = worker != nullptr ? intervalMilliseconds : 0;
}

bool SetListenerVectors(Engine& engine, const ListenerVectors& change) {
  DS3DLISTENER& record = engine.listenerParameters;
  bool changed = false;
  // |= rather than || so every given vector is stored, even after an earlier one already counted
  // as a change.
  changed |= StoreVectorIfChanged(change.position, record.vPosition);
  changed |= StoreVectorIfChanged(change.velocity, record.vVelocity);
  changed |= StoreVectorIfChanged(change.front, record.vOrientFront);
  changed |= StoreVectorIfChanged(change.top, record.vOrientTop);
  if (!changed) return true;
  return ApplyListener(engine, ListenerApplyFlag(engine));
}

bool SetListenerPosition(Engine& engine, const Vector3& position) {
  DsVector& stored = engine.listenerParameters.vPosition;
  // Unchanged returns true before the listener is looked at, so it succeeds even with no listener.
  if (!VectorDiffers(position, stored)) return true;
  stored = ToDeviceVector(position);
  Listener3D* listener = engine.output.listener.get();
  // The position goes out at once whatever the listener mode: the update
  // thread's distance test already uses the stored one.
  return listener != nullptr && Succeeded(listener->SetPosition(position.x, position.y, position.z, DS3D_IMMEDIATE));
}

bool SetListenerVelocity(Engine& engine, const Vector3& velocity) {
  DsVector& stored = engine.listenerParameters.vVelocity;
  if (!VectorDiffers(velocity, stored)) return true;
  stored = ToDeviceVector(velocity);
  Listener3D* listener = engine.output.listener.get();
  return listener != nullptr &&
         Succeeded(listener->SetVelocity(velocity.x, velocity.y, velocity.z, ListenerApplyFlag(engine)));
}

bool SetListenerFactor(Engine& engine, ListenerFactor factor, float value) {
  // The value is stored before the listener check, so a later listener picks it up from the copy.
  float& stored = FactorField(engine.listenerParameters, factor);
  if (!FactorDiffers(value, stored)) return true;
  stored = value;
  Listener3D* listener = engine.output.listener.get();
  if (listener == nullptr) return false;
  const uint32_t apply = ListenerApplyFlag(engine);
  // Same enumerator mapping as FactorField: anything not Distance or Rolloff goes to Doppler.
  switch (factor) {
    case ListenerFactor::Distance: return Succeeded(listener->SetDistanceFactor(value, apply));
    case ListenerFactor::Rolloff: return Succeeded(listener->SetRolloffFactor(value, apply));
    case ListenerFactor::Doppler: break;
  }
  return Succeeded(listener->SetDopplerFactor(value, apply));
}

// Reads the copy, so a value the device refused is still returned.
float GetListenerFactor(const Engine& engine, ListenerFactor factor) {
  const DS3DLISTENER& listener = engine.listenerParameters;
  switch (factor) {
    case ListenerFactor::Distance: return listener.flDistanceFactor;
    case ListenerFactor::Rolloff: return listener.flRolloffFactor;
    case ListenerFactor::Doppler: break;
  }
  return listener.flDopplerFactor;
}

bool CommitListener(Engine& engine) {
  Listener3D* listener = engine.output.listener.get();
  return listener != nullptr && Succeeded(listener->CommitDeferredSettings());
}

}  // namespace tavrik::engine
