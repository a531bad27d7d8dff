// One 3D parameter record (listener or buffer) with deferred settings: the
// engine's setters change the pending copy; at once (DS3D_IMMEDIATE) they
// change the applied copy too, otherwise the change waits for
// CommitDeferredSettings. Called under the device lock.
#pragma once

#include "device_records/device_types.h"
#include "platform/parameter_checks.h"

namespace tavrik::platform {

// change edits a record in place; valid checks a whole record. Returns
// kDsErrInvalidParam and changes nothing when the apply flag or the result is
// invalid. *appliedChanged tells whether the applied copy changed.
template <typename Record, typename Change, typename Valid>
DeviceResult ChangeDeferredRecord(Record* applied, Record* pending, bool* hasDeferred, uint32_t apply,
                                  Change change, Valid valid, bool* appliedChanged) {
  *appliedChanged = false;
  if (!IsApplyFlag(apply)) return kDsErrInvalidParam;
  Record newPending = *pending;
  change(newPending);
  if (!valid(newPending)) return kDsErrInvalidParam;
  if (apply == DS3D_DEFERRED) {
    *pending = newPending;
    *hasDeferred = true;
    return kDsOk;
  }
  // At once: only the fields this call sets go live; other deferred fields
  // keep waiting for the commit.
  Record newApplied = *applied;
  change(newApplied);
  if (!valid(newApplied)) return kDsErrInvalidParam;
  *pending = newPending;
  *applied = newApplied;
  *appliedChanged = true;
  return kDsOk;
}

}  // namespace tavrik::platform
