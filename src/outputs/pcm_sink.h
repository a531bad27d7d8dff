// Where a paced output puts the mix: nowhere, or a wave file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "device_records/device_types.h"

namespace tavrik::platform {

class PcmSink {
 public:
  virtual ~PcmSink() = default;
  virtual DeviceResult Open(const WAVEFORMATEX& format) = 0;
  // One burst of whole frames in the opened format. False when not all of
  // them were kept; the sink stays usable.
  virtual bool Write(const uint8_t* bytes, size_t byteCount) = 0;
  virtual void Close() = 0;
};

// The silent output's sink: consumes the mix and keeps nothing.
class DiscardingSink final : public PcmSink {
 public:
  DeviceResult Open(const WAVEFORMATEX&) override { return kDsOk; }
  bool Write(const uint8_t*, size_t) override { return true; }
  void Close() override {}
};

}  // namespace tavrik::platform
