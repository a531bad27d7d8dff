/*
 * Serves the EAX listener and buffer property sets, versions 1 to 3, from the mixer's room and the
 * buffer's voice, and passes any other set to others_. FindEaxSet maps a set and an id to the kind
 * of record, its version and its size. Get copies that record out and Set reads it in, both under
 * the mixer's device lock. An accepted Set marks the room engaged and bumps version counters.
 * Other ids of a known EAX set are answered as unsupported rather than passed on.
 */
#include "platform/eax_property_set.h"

#include <cstring>
#include <mutex>
#include <optional>

#include "mixer/eax_properties.h"

namespace tavrik::platform {
namespace {

enum class Kind { Listener, Buffer };

// Holds the record a property carries and the smallest byte count a caller must supply.
struct EaxSet {
  Kind kind;
  int version;
  uint32_t dataBytes;
};

// Each set carries its whole record through one property: id 0 in version
// 1, id 1 (all parameters) in versions 2 and 3.
std::optional<EaxSet> FindEaxSet(const Guid& set, uint32_t id) {
  struct Entry {
    const Guid* guid;
    uint32_t id;
    EaxSet set;
  };
  static const Entry kEntries[] = {
      {&DSPROPSETID_EAX10_ListenerProperties, 0, {Kind::Listener, 1, sizeof(EaxListener1)}},
      {&DSPROPSETID_EAX20_ListenerProperties, 1, {Kind::Listener, 2, sizeof(EaxListener2)}},
      {&DSPROPSETID_EAX30_ListenerProperties, 1, {Kind::Listener, 3, sizeof(EaxListener3)}},
      {&DSPROPSETID_EAX10_BufferProperties, 0, {Kind::Buffer, 1, sizeof(EaxBuffer1)}},
      {&DSPROPSETID_EAX20_BufferProperties, 1, {Kind::Buffer, 2, sizeof(EaxBuffer2)}},
      {&DSPROPSETID_EAX30_BufferProperties, 1, {Kind::Buffer, 3, sizeof(EaxBuffer3)}},
  };
  // Finds the first match in a six-entry table; a known set with a different id finds nothing.
  for (const Entry& e : kEntries)
    if (*e.guid == set && e.id == id) return e.set;
  return std::nullopt;
}

// Matches any id, so it tells an unsupported property of an EAX set apart from a set that belongs
// to others_.
bool IsEaxSet(const Guid& set) {
  for (const Guid* g : {&DSPROPSETID_EAX10_ListenerProperties, &DSPROPSETID_EAX20_ListenerProperties,
                        &DSPROPSETID_EAX30_ListenerProperties, &DSPROPSETID_EAX10_BufferProperties,
                        &DSPROPSETID_EAX20_BufferProperties, &DSPROPSETID_EAX30_BufferProperties}) {
    if (*g == set) return true;
  }
  return false;
}

// memcpy reads a caller buffer of any alignment; callers check dataBytes before they call this.
template <typename Record>
Record Load(const void* data) {
  Record r;
  std::memcpy(&r, data, sizeof(Record));
  return r;
}

template <typename Record>
void Store(const Record& r, void* data) {
  std::memcpy(data, &r, sizeof(Record));
}

}  // namespace

DeviceResult EaxPropertySet::Get(const Guid& set, uint32_t id, void* instanceData, uint32_t instanceBytes, void* data,
                                 uint32_t dataBytes, uint32_t* bytesReturned) {
  const std::optional<EaxSet> eax = FindEaxSet(set, id);
  if (!eax) {
    if (IsEaxSet(set)) {
      if (bytesReturned) *bytesReturned = 0;
      return kDsErrUnsupported;  // a property of the set we do not carry on its own
    }
    return others_->Get(set, id, instanceData, instanceBytes, data, dataBytes, bytesReturned);
  }
  // Set to zero first, so every refusal below reports that nothing was returned.
  if (bytesReturned) *bytesReturned = 0;
  // A larger buffer is accepted; only the record's own size is written into it.
  if (data == nullptr || dataBytes < eax->dataBytes) return kDsErrInvalidParam;
  Mixer& mixer = buffer_.Core().GetMixer();
  // The copy is made under the device lock, so a Set running at the same time cannot tear it.
  std::lock_guard lock(mixer.DeviceLock());
  if (eax->kind == Kind::Listener) {
    const EaxListenerState& state = mixer.EaxRoom().listener;
    switch (eax->version) {
      case 1: Store(state.version1, data); break;
      // Version 1 keeps a stored copy of its own; version 2 is built from the current values.
      case 2: Store(EaxListenerAsVersion2(state.values), data); break;
      default: Store(state.values, data); break;
    }
  } else {
    const EaxBufferState& state = buffer_.GetVoice().control.eax;
    switch (eax->version) {
      case 1: Store(state.version1, data); break;
      case 2: Store(EaxBufferAsVersion2(state.values), data); break;
      default: Store(state.values, data); break;
    }
  }
  // Reports the record's size, not dataBytes.
  if (bytesReturned) *bytesReturned = eax->dataBytes;
  return kDsOk;
}

DeviceResult EaxPropertySet::Set(const Guid& set, uint32_t id, void* instanceData, uint32_t instanceBytes,
                                 const void* data, uint32_t dataBytes) {
  const std::optional<EaxSet> eax = FindEaxSet(set, id);
  if (!eax) {
    if (IsEaxSet(set)) return kDsErrUnsupported;
    return others_->Set(set, id, instanceData, instanceBytes, data, dataBytes);
  }
  if (data == nullptr || dataBytes < eax->dataBytes) return kDsErrInvalidParam;
  Mixer& mixer = buffer_.Core().GetMixer();
  // The room's reverb is made before the room is first engaged.
  if (eax->kind == Kind::Listener) mixer.PrepareRoom();
  std::lock_guard lock(mixer.DeviceLock());
  bool accepted = false;
  if (eax->kind == Kind::Listener) {
    EaxRoomControl& room = mixer.EaxRoom();
    switch (eax->version) {
      case 1: accepted = SetEaxListener(&room.listener, Load<EaxListener1>(data)); break;
      case 2: accepted = SetEaxListener(&room.listener, Load<EaxListener2>(data)); break;
      default: accepted = SetEaxListener(&room.listener, Load<EaxListener3>(data)); break;
    }
    // Only an accepted listener record engages the room; room.version counts each accepted change.
    if (accepted) {
      room.engaged = true;
      ++room.version;
    }
  } else {
    VoiceControl& c = buffer_.GetVoice().control;
    switch (eax->version) {
      case 1: accepted = SetEaxBuffer(&c.eax, Load<EaxBuffer1>(data)); break;
      case 2: accepted = SetEaxBuffer(&c.eax, Load<EaxBuffer2>(data)); break;
      default: accepted = SetEaxBuffer(&c.eax, Load<EaxBuffer3>(data)); break;
    }
    if (accepted) {
      EaxRoomControl& room = mixer.EaxRoom();
      // A buffer's EAX setting engages the room too, but bumps the room's version only the first
      // time.
      if (!room.engaged) {
        room.engaged = true;
        ++room.version;
      }
      ++c.paramVersion;
    }
  }
  return accepted ? kDsOk : kDsErrInvalidParam;
}

DeviceResult EaxPropertySet::QuerySupport(const Guid& set, uint32_t id, uint32_t* support) {
  if (FindEaxSet(set, id)) {
    if (!support) return kDsErrInvalidParam;
    *support = KSPROPERTY_SUPPORT_GET | KSPROPERTY_SUPPORT_SET;
    return kDsOk;
  }
  // A known set with an unsupported id reports support 0 and success, while Get and Set answer
  // kDsErrUnsupported.
  if (IsEaxSet(set)) {
    if (!support) return kDsErrInvalidParam;
    *support = 0;
    return kDsOk;
  }
  return others_->QuerySupport(set, id, support);
}

}  // namespace tavrik::platform
