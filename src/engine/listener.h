// The listener as the exports change it: the engine keeps a copy of every
// listener parameter, compares each new value with it, stores what changed
// and sends only changes to the device. A game may set the listener every
// frame; unchanged values cost no device call. Under the engine lock.
#pragma once

#include <cstdint>
#include <optional>

#include "engine/engine.h"

namespace tavrik::engine {

// True while the engine is open on a device with a 3D listener.
bool HasListener(const Engine& engine);

// The apply flag of 3D settings: DS3D_IMMEDIATE, or DS3D_DEFERRED in
// listener mode 1 (the device applies them at CommitListener).
uint32_t ListenerApplyFlag(const Engine& engine);

// A component that compares less or greater counts as a change, and so does
// any value given over a stored not-a-number; a not-a-number given over a
// number never does, and -0.0 equals 0.0.
bool VectorDiffers(const platform::DsVector& given, const platform::DsVector& stored);
bool FactorDiffers(float given, float stored);

// Any subset of the listener's vectors.
struct ListenerVectors {
  std::optional<platform::DsVector> position;
  std::optional<platform::DsVector> velocity;
  std::optional<platform::DsVector> front;
  std::optional<platform::DsVector> top;
};

// Each stores what changed, then sends it with the listener's apply flag
// (the position always at once). True when nothing changed or the device
// accepted; on a refusal the engine's copy keeps the new values.
// SetListenerVectors sends the whole listener record when any vector changed.
bool SetListenerVectors(Engine& engine, const ListenerVectors& change);
bool SetListenerPosition(Engine& engine, const platform::DsVector& position);
bool SetListenerVelocity(Engine& engine, const platform::DsVector& velocity);

enum class ListenerFactor { Distance, Rolloff, Doppler };
bool SetListenerFactor(Engine& engine, ListenerFactor factor, float value);
float GetListenerFactor(const Engine& engine, ListenerFactor factor);

// Applies every deferred listener and 3D voice setting; false without a
// listener or when the device refuses.
bool CommitListener(Engine& engine);

}  // namespace tavrik::engine
