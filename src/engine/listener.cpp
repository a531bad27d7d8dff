#include "engine/listener.h"

#include <cmath>

#include "engine/engine_device.h"

namespace tavrik::engine {

using namespace tavrik::platform;

namespace {

bool StoreIfChanged(const std::optional<DsVector>& given, DsVector& stored) {
  if (!given || !VectorDiffers(*given, stored)) return false;
  stored = *given;
  return true;
}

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

uint32_t ListenerApplyFlag(const Engine& engine) {
  return engine.listenerMode == 1 ? DS3D_DEFERRED : DS3D_IMMEDIATE;
}

bool VectorDiffers(const DsVector& given, const DsVector& stored) {
  return FactorDiffers(given.x, stored.x) || FactorDiffers(given.y, stored.y) || FactorDiffers(given.z, stored.z);
}

bool FactorDiffers(float given, float stored) {
  // A not-a-number stored by a refused call differs from every value given
  // after it: else the corrected value would never reach the device.
  return given < stored || given > stored || std::isnan(stored);
}

bool SetListenerVectors(Engine& engine, const ListenerVectors& change) {
  DS3DLISTENER& record = engine.listenerParameters;
  bool changed = false;
  changed |= StoreIfChanged(change.position, record.vPosition);
  changed |= StoreIfChanged(change.velocity, record.vVelocity);
  changed |= StoreIfChanged(change.front, record.vOrientFront);
  changed |= StoreIfChanged(change.top, record.vOrientTop);
  if (!changed) return true;
  return ApplyListener(engine, ListenerApplyFlag(engine));
}

bool SetListenerPosition(Engine& engine, const DsVector& position) {
  DsVector& stored = engine.listenerParameters.vPosition;
  if (!VectorDiffers(position, stored)) return true;
  stored = position;
  Listener3D* listener = engine.output.listener.get();
  // The position goes out at once whatever the listener mode: the update
  // thread's distance test already uses the stored one.
  return listener != nullptr && Succeeded(listener->SetPosition(position.x, position.y, position.z, DS3D_IMMEDIATE));
}

bool SetListenerVelocity(Engine& engine, const DsVector& velocity) {
  DsVector& stored = engine.listenerParameters.vVelocity;
  if (!VectorDiffers(velocity, stored)) return true;
  stored = velocity;
  Listener3D* listener = engine.output.listener.get();
  return listener != nullptr &&
         Succeeded(listener->SetVelocity(velocity.x, velocity.y, velocity.z, ListenerApplyFlag(engine)));
}

bool SetListenerFactor(Engine& engine, ListenerFactor factor, float value) {
  float& stored = FactorField(engine.listenerParameters, factor);
  if (!FactorDiffers(value, stored)) return true;
  stored = value;
  Listener3D* listener = engine.output.listener.get();
  if (listener == nullptr) return false;
  const uint32_t apply = ListenerApplyFlag(engine);
  switch (factor) {
    case ListenerFactor::Distance: return Succeeded(listener->SetDistanceFactor(value, apply));
    case ListenerFactor::Rolloff: return Succeeded(listener->SetRolloffFactor(value, apply));
    case ListenerFactor::Doppler: break;
  }
  return Succeeded(listener->SetDopplerFactor(value, apply));
}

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
