// The sound device interface: every driver (the software mixer with its
// real-time outputs, the render-on-demand driver and the scriptable test
// driver) offers these operations, and the engine uses nothing else.
//
// Objects are shared: a sub-interface (listener, 3D buffer, property set)
// keeps its buffer alive, so the engine may release them in any order without
// a dangling pointer, though it releases them in reverse order of creation.
// Every operation returns kDsOk or a failure code; none throws.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device_records/device_types.h"

namespace tavrik::platform {

class PropertySet {
 public:
  virtual ~PropertySet() = default;
  virtual DeviceResult Get(const Guid& set, uint32_t id, void* instanceData, uint32_t instanceBytes,
                           void* data, uint32_t dataBytes, uint32_t* bytesReturned) = 0;
  virtual DeviceResult Set(const Guid& set, uint32_t id, void* instanceData, uint32_t instanceBytes,
                           const void* data, uint32_t dataBytes) = 0;
  // support receives KSPROPERTY_SUPPORT_GET and/or KSPROPERTY_SUPPORT_SET.
  virtual DeviceResult QuerySupport(const Guid& set, uint32_t id, uint32_t* support) = 0;
};

// The listener of a device, reached through its primary buffer. The apply
// flag is DS3D_IMMEDIATE or DS3D_DEFERRED.
class Listener3D {
 public:
  virtual ~Listener3D() = default;
  virtual DeviceResult GetAllParameters(DS3DLISTENER* out) = 0;
  virtual DeviceResult SetAllParameters(const DS3DLISTENER& params, uint32_t apply) = 0;
  virtual DeviceResult SetPosition(float x, float y, float z, uint32_t apply) = 0;
  virtual DeviceResult SetVelocity(float x, float y, float z, uint32_t apply) = 0;
  virtual DeviceResult SetOrientation(float frontX, float frontY, float frontZ, float topX, float topY,
                                      float topZ, uint32_t apply) = 0;
  virtual DeviceResult SetDistanceFactor(float metresPerUnit, uint32_t apply) = 0;
  virtual DeviceResult SetRolloffFactor(float factor, uint32_t apply) = 0;
  virtual DeviceResult SetDopplerFactor(float factor, uint32_t apply) = 0;
  virtual DeviceResult CommitDeferredSettings() = 0;
};

// The 3D side of a mono secondary buffer created with DSBCAPS_CTRL3D.
class Buffer3D {
 public:
  virtual ~Buffer3D() = default;
  virtual DeviceResult GetAllParameters(DS3DBUFFER* out) = 0;
  virtual DeviceResult SetAllParameters(const DS3DBUFFER& params, uint32_t apply) = 0;
  virtual DeviceResult SetPosition(float x, float y, float z, uint32_t apply) = 0;
  virtual DeviceResult SetVelocity(float x, float y, float z, uint32_t apply) = 0;
  virtual DeviceResult SetMinDistance(float distance, uint32_t apply) = 0;
  virtual DeviceResult SetMaxDistance(float distance, uint32_t apply) = 0;
  virtual DeviceResult SetConeAngles(uint32_t insideDegrees, uint32_t outsideDegrees, uint32_t apply) = 0;
  virtual DeviceResult SetConeOrientation(float x, float y, float z, uint32_t apply) = 0;
  virtual DeviceResult SetConeOutsideVolume(int32_t volumeHundredthsDb, uint32_t apply) = 0;
  virtual DeviceResult SetMode(uint32_t mode, uint32_t apply) = 0;
};

class SoundBuffer {
 public:
  virtual ~SoundBuffer() = default;

  // Sub-interfaces; null when the buffer does not offer them.
  virtual std::shared_ptr<Listener3D> QueryListener() = 0;  // primary buffer only
  virtual std::shared_ptr<Buffer3D> Query3DBuffer() = 0;    // 3D secondary buffers only
  virtual std::shared_ptr<PropertySet> QueryPropertySet() = 0;

  virtual DeviceResult SetFormat(const WAVEFORMATEX& format) = 0;  // primary buffer only
  virtual DeviceResult GetFormat(WAVEFORMATEX* out) = 0;
  // status receives DSBSTATUS_* bits.
  virtual DeviceResult GetStatus(uint32_t* status) = 0;
  virtual DeviceResult Restore() = 0;

  // One region only, never across the buffer's end.
  virtual DeviceResult Lock(uint32_t offsetBytes, uint32_t lengthBytes, void** region,
                            uint32_t* regionBytes) = 0;
  virtual DeviceResult Unlock(void* region, uint32_t regionBytes) = 0;

  virtual DeviceResult Play(uint32_t flags) = 0;  // flags: DSBPLAY_LOOPING or 0
  virtual DeviceResult Stop() = 0;
  virtual DeviceResult SetCurrentPosition(uint32_t playCursorBytes) = 0;
  virtual DeviceResult GetCurrentPosition(uint32_t* playCursorBytes, uint32_t* writeCursorBytes) = 0;

  virtual DeviceResult SetVolume(int32_t hundredthsDb) = 0;  // -10000 .. 0
  virtual DeviceResult GetVolume(int32_t* hundredthsDb) = 0;
  virtual DeviceResult SetPan(int32_t pan) = 0;  // -10000 (left) .. 10000 (right)
  virtual DeviceResult GetPan(int32_t* pan) = 0;
  virtual DeviceResult SetFrequency(uint32_t hz) = 0;
  virtual DeviceResult GetFrequency(uint32_t* hz) = 0;
};

class SoundDevice {
 public:
  virtual ~SoundDevice() = default;
  virtual DeviceResult CreateSoundBuffer(const BufferDescription& description,
                                         std::shared_ptr<SoundBuffer>* buffer) = 0;
  virtual DeviceResult GetCaps(DSCAPS* caps) = 0;  // caps->dwSize must be 96
  virtual DeviceResult GetSpeakerConfig(uint32_t* config) = 0;
  virtual DeviceResult SetSpeakerConfig(uint32_t config) = 0;
  // Changes of output the device made by itself since the last call (its
  // sound device vanished and another took over), one line each, for the
  // engine's log. The device layer logs nothing itself.
  virtual std::vector<std::string> TakeOutputNotices() { return {}; }
};

// One device as enumerated: its identifier (none for the system's default
// output) and its description.
struct DeviceDescription {
  std::optional<Guid> identifier;
  std::string description;
};

// A family of devices: the system's outputs, or a test stand-in.
class DeviceDriver {
 public:
  virtual ~DeviceDriver() = default;
  // False when the system has no output at all (no wave-out device), in which
  // case nothing is enumerated.
  virtual bool HasOutputDevices() = 0;
  virtual std::vector<DeviceDescription> Enumerate() = 0;
  // Opens the device (identifier none: the default output) at a cooperative
  // level for a window token (0: none).
  virtual DeviceResult Open(const std::optional<Guid>& identifier, uint32_t window, uint32_t cooperativeLevel,
                            std::unique_ptr<SoundDevice>* device) = 0;
};

}  // namespace tavrik::platform
