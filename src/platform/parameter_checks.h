// What the device accepts. A value outside these ranges makes the call fail
// with kDsErrInvalidParam and changes nothing.
#pragma once

#include "device_records/device_types.h"

namespace tavrik::platform {

inline constexpr uint32_t kMaxBufferBytes = 0x0FFFFFFF;
inline constexpr uint32_t kMinOutputRateHz = DSBFREQUENCY_MIN;
inline constexpr uint32_t kMaxOutputRateHz = 200000;

// PCM, 1 or 2 channels of unsigned 8-bit or signed 16-bit samples, with a
// consistent block alignment and byte rate, at minRateHz..maxRateHz.
bool IsPcmFormat(const WAVEFORMATEX& format, uint32_t minRateHz, uint32_t maxRateHz);
bool IsApplyFlag(uint32_t apply);
bool IsFiniteVector(const DsVector& v);
bool IsValid3DBuffer(const DS3DBUFFER& params);
// Front and top must be finite, not zero and not parallel; the factors are
// those a listener accepts.
bool IsValidListener(const DS3DLISTENER& params);

}  // namespace tavrik::platform
