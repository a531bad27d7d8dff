/*
 * Answers the ZoomFX buffer property (id 0 of its set) from the voice's control record and passes
 * every other set or id to the wrapped property set. Get copies the box under the mixer's device
 * lock and hands the bytes out afterwards. Set checks that every vector is finite, stores the box
 * and bumps paramVersion under the lock, then calls StockSpatialRenderers once the lock is
 * released.
 */
#include "platform/zoomfx_property_set.h"

#include <cmath>
#include <cstring>
#include <mutex>

#include "device_records/zoomfx_box.h"

namespace tavrik::platform {
namespace {

constexpr uint32_t kZoomFxProperty = 0;

bool IsZoomFx(const Guid& set, uint32_t id) { return set == DSPROPSETID_ZOOMFX_BufferProperties && id == kZoomFxProperty; }

bool IsFinite(const DsVector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

DeviceResult ZoomFxPropertySet::Get(const Guid& set, uint32_t id, void* instanceData, uint32_t instanceBytes,
                                    void* data, uint32_t dataBytes, uint32_t* bytesReturned) {
  if (!IsZoomFx(set, id)) return others_->Get(set, id, instanceData, instanceBytes, data, dataBytes, bytesReturned);
  if (!data || dataBytes < sizeof(ZoomFxBox)) return kDsErrInvalidParam;
  ZoomFxBox box;
  {
    std::lock_guard lock(buffer_.Core().GetMixer().DeviceLock());
    // The copy is taken under the lock, so the caller's buffer is written without holding it.
    box = buffer_.GetVoice().control.zoomFx;
  }
  std::memcpy(data, &box, sizeof(box));
  if (bytesReturned) *bytesReturned = sizeof(box);
  return kDsOk;
}

DeviceResult ZoomFxPropertySet::Set(const Guid& set, uint32_t id, void* instanceData, uint32_t instanceBytes,
                                    const void* data, uint32_t dataBytes) {
  if (!IsZoomFx(set, id)) return others_->Set(set, id, instanceData, instanceBytes, data, dataBytes);
  if (!data || dataBytes < sizeof(ZoomFxBox)) return kDsErrInvalidParam;
  ZoomFxBox box;
  std::memcpy(&box, data, sizeof(box));
  // A corner or axis that is not a number has no place in space.
  if (!IsFinite(box.min) || !IsFinite(box.max) || !IsFinite(box.front) || !IsFinite(box.top)) {
    return kDsErrInvalidParam;
  }
  Mixer& mixer = buffer_.Core().GetMixer();
  {
    std::lock_guard lock(mixer.DeviceLock());
    VoiceControl& c = buffer_.GetVoice().control;
    // An identical box returns at once: no version bump and no StockSpatialRenderers call.
    if (std::memcmp(&c.zoomFx, &box, sizeof(box)) == 0) return kDsOk;
    c.zoomFx = box;
    // Every real change to the box increments paramVersion.
    ++c.paramVersion;
  }
  // A box may make the voice one heard through a spatial renderer.
  mixer.StockSpatialRenderers();
  return kDsOk;
}

DeviceResult ZoomFxPropertySet::QuerySupport(const Guid& set, uint32_t id, uint32_t* support) {
  if (!IsZoomFx(set, id)) return others_->QuerySupport(set, id, support);
  if (!support) return kDsErrInvalidParam;
  *support = KSPROPERTY_SUPPORT_GET | KSPROPERTY_SUPPORT_SET;
  return kDsOk;
}

}  // namespace tavrik::platform
