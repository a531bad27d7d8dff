// The EAX state of a device's listener and of each 3D voice, as the
// property sets of every version read and write it. Whatever version a
// caller speaks, one version 3 record holds what is rendered; a version 1
// record is mapped onto it, and the values a version leaves out keep theirs
// (or come from a newly chosen environment). A record with any value outside
// its documented range is refused whole and changes nothing.
#pragma once

#include "device_records/eax_records.h"

namespace tavrik::platform {

struct EaxListenerState {
  EaxListenerState();
  EaxListener3 values;
  // What version 1 reads back: the record last set in version 1, or one
  // made from values after a version 2 or 3 write.
  EaxListener1 version1;
};

struct EaxBufferState {
  EaxBufferState();
  EaxBuffer3 values;
  EaxBuffer1 version1;
};

// The room of one device as the engine sets it; under the device lock.
// Until an EAX set is first written the device renders as it did without
// EAX: no room, no per-voice filters.
struct EaxRoomControl {
  EaxListenerState listener;
  bool engaged = false;
  uint32_t version = 0;  // bumped on every change
};

EaxBuffer3 DefaultEaxBuffer();

// Each returns false, leaving the state as it was, when a value is out of
// range (NaN included).
bool SetEaxListener(EaxListenerState* state, const EaxListener1& record);
bool SetEaxListener(EaxListenerState* state, const EaxListener2& record);
bool SetEaxListener(EaxListenerState* state, const EaxListener3& record);
EaxListener2 EaxListenerAsVersion2(const EaxListener3& values);

bool SetEaxBuffer(EaxBufferState* state, const EaxBuffer1& record);
bool SetEaxBuffer(EaxBufferState* state, const EaxBuffer2& record);
bool SetEaxBuffer(EaxBufferState* state, const EaxBuffer3& record);
EaxBuffer2 EaxBufferAsVersion2(const EaxBuffer3& values);

}  // namespace tavrik::platform
