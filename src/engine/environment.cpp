/*
 * Keeps the listener's and each voice's EAX and ZoomFX records in engine memory and moves them to
 * and from the device's property sets. Setters copy the caller's record into the kept state before
 * writing it to the device. Getters read from the device into that state, then copy it out. The
 * static_asserts tie the public record sizes and preset bounds to the engine's storage.
 */
#include "engine/environment.h"

#include <cstring>

#include "engine/engine.h"
#include "space/eax_presets.h"
#include "space/property_sets.h"

namespace tavrik::engine {
namespace {

static_assert(kEaxListenerRecordBytes == sizeof(EaxListenerState{}.properties));
// A voice's environment state holds its EAX record first, its ZoomFX record after.
static_assert(kEaxVoiceRecordBytes + kZoomFxRecordBytes == sizeof(EnvironmentState{}.bytes));
static_assert(kEaxPresetRoomOff == space::kEaxPresetRoomOff);
static_assert(kEaxPresetLastEnvironment == space::kEaxPresetLastEnvironment);

// The slot index is not checked; every voice function here needs a slot inside the channel table.
Channel& At(Engine& engine, int32_t slot) { return engine.channels[static_cast<size_t>(slot)]; }
uint8_t* ListenerState(Engine& engine) { return engine.eaxListener.properties.data(); }
uint8_t* VoiceEaxState(Engine& engine, int32_t slot) { return At(engine, slot).settings.environment.bytes.data(); }
// The ZoomFX record starts right after the EAX record in the same byte array, at offset
// kEaxVoiceRecordBytes.
uint8_t* VoiceZoomFxState(Engine& engine, int32_t slot) { return VoiceEaxState(engine, slot) + kEaxVoiceRecordBytes; }

}  // namespace

int32_t EaxLevel(const Engine& engine) { return engine.eaxLevel; }
bool EaxVersionSupported(const Engine& engine, int32_t version) {
  return engine.eaxSupport[static_cast<size_t>(version)];
}
bool ZoomFxSupported(const Engine& engine) { return engine.zoomFxSupport; }

void StoreListenerEax(Engine& engine, const void* record) {
  // The record is kept even though nothing is sent, ready for SendListenerEax.
  std::memcpy(ListenerState(engine), record, kEaxListenerRecordBytes);
}

bool SendListenerEax(Engine& engine, int32_t version) {
  return space::EaxWrite(engine.listenerEffectSet.get(), space::EaxKind::Listener, version, ListenerState(engine));
}

bool FetchListenerEax(Engine& engine, int32_t version, void* out) {
  // The device fills the version's length; the rest of the state keeps its
  // bytes.
  if (!space::EaxRead(engine.listenerEffectSet.get(), space::EaxKind::Listener, version, ListenerState(engine))) {
    return false;
  }
  // A null out only refreshes the kept state from the device.
  if (out != nullptr) std::memcpy(out, ListenerState(engine), kEaxListenerRecordBytes);
  return true;
}

bool SendListenerEaxPreset(Engine& engine, int32_t preset) {
  // The preset is applied at the engine's highest supported EAX level.
  return space::EaxApplyPreset(engine.listenerEffectSet.get(), engine.eaxLevel, preset);
}

bool VoiceSetEax(Engine& engine, int32_t slot, int32_t version, const void* record) {
  // The copy is kept even when the device refuses the write below.
  std::memcpy(VoiceEaxState(engine, slot), record, kEaxVoiceRecordBytes);
  return space::EaxWrite(At(engine, slot).propertySet3D.get(), space::EaxKind::Buffer, version,
                         VoiceEaxState(engine, slot));
}

bool VoiceGetEax(Engine& engine, int32_t slot, int32_t version, void* out) {
  if (!space::EaxRead(At(engine, slot).propertySet3D.get(), space::EaxKind::Buffer, version,
                      VoiceEaxState(engine, slot))) {
    return false;
  }
  // out is not checked for null here, unlike FetchListenerEax.
  std::memcpy(out, VoiceEaxState(engine, slot), kEaxVoiceRecordBytes);
  return true;
}

// The ZoomFX record goes on the property set of the voice's buffer; 2D voices
// have none.
bool VoiceSetZoomFx(Engine& engine, int32_t slot, const void* record) {
  std::memcpy(VoiceZoomFxState(engine, slot), record, kZoomFxRecordBytes);
  // Uses the buffer's own property set, not the 3D property set that the EAX calls use.
  return space::ZoomFxWrite(At(engine, slot).bufferPropertySet.get(), VoiceZoomFxState(engine, slot));
}

bool VoiceGetZoomFx(Engine& engine, int32_t slot, void* out) {
  if (!space::ZoomFxRead(At(engine, slot).bufferPropertySet.get(), VoiceZoomFxState(engine, slot))) return false;
  std::memcpy(out, VoiceZoomFxState(engine, slot), kZoomFxRecordBytes);
  return true;
}

}  // namespace tavrik::engine
