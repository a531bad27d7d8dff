// A scriptable stand-in for sound hardware, for tests: any number of devices
// with chosen descriptions, capability records, 3D algorithms, EAX versions
// and ZoomFX support, and any operation refused on demand. Buffers keep their
// bytes, cursors and parameters so tests can look at what the library did;
// nothing plays.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/sound_device.h"

namespace tavrik::platform {

enum class ScriptedOp {
  Open,
  CreatePrimaryBuffer,
  CreateSecondaryBuffer,
  GetCaps,
  GetSpeakerConfig,
  SetSpeakerConfig,
  QueryListener,
  Query3DBuffer,
  QueryPropertySet,
  SetFormat,
  GetStatus,
  Restore,
  Lock,
  Play,
  Stop,
  SetCurrentPosition,
  GetCurrentPosition,
  SetVolume,
  GetVolume,
  SetPan,
  GetPan,
  SetFrequency,
  GetFrequency,
  ListenerGet,
  ListenerSet,
  CommitDeferredSettings,
  Buffer3DGet,
  Buffer3DSet,
  PropertyGet,
  PropertySet,
  PropertyQuerySupport,
};

struct ScriptedDeviceSpec {
  std::optional<Guid> identifier;  // none: the system's default device
  std::string description;
  DSCAPS caps{};                                  // reported with dwSize 96
  std::array<bool, 4> algorithms{true, true, false, false};  // 3D algorithms 0..3 a buffer may be created with
  std::array<bool, 4> eax{};                      // EAX versions 1..3 (index 0 is never supported)
  bool zoomFx = false;
  std::set<ScriptedOp> refused;                   // operations that fail from the start
};

class ScriptedBuffer;

// What tests can see of one scripted device; shared by the driver and every
// object opened on the device. Guarded by its own mutex.
struct ScriptedDeviceState {
  explicit ScriptedDeviceState(ScriptedDeviceSpec s) : spec(std::move(s)) {}

  // Counts the operation as attempted, then answers whether it fails.
  bool Refused(ScriptedOp op);
  void Note(const std::string& event);
  // How many times the operation was attempted since the device was made.
  int Calls(ScriptedOp op);

  std::mutex mutex;
  ScriptedDeviceSpec spec;
  uint32_t speakerConfig = 4;  // stereo
  int openCount = 0;           // devices currently open
  std::vector<std::string> journal;  // operations in the order they happened
  std::vector<std::weak_ptr<ScriptedBuffer>> buffers;
  std::map<ScriptedOp, int> calls;
  // Lines the device hands the engine at its next TakeOutputNotices, as a
  // device that changed its output by itself would.
  std::vector<std::string> outputNotices;
};

class ScriptedBuffer final : public SoundBuffer, public std::enable_shared_from_this<ScriptedBuffer> {
 public:
  ScriptedBuffer(std::shared_ptr<ScriptedDeviceState> device, const BufferDescription& description);
  ~ScriptedBuffer() override;

  std::shared_ptr<Listener3D> QueryListener() override;
  std::shared_ptr<Buffer3D> Query3DBuffer() override;
  std::shared_ptr<PropertySet> QueryPropertySet() override;
  DeviceResult SetFormat(const WAVEFORMATEX& format) override;
  DeviceResult GetFormat(WAVEFORMATEX* out) override;
  DeviceResult GetStatus(uint32_t* status) override;
  DeviceResult Restore() override;
  DeviceResult Lock(uint32_t offsetBytes, uint32_t lengthBytes, void** region, uint32_t* regionBytes) override;
  DeviceResult Unlock(void* region, uint32_t regionBytes) override;
  DeviceResult Play(uint32_t flags) override;
  DeviceResult Stop() override;
  DeviceResult SetCurrentPosition(uint32_t playCursorBytes) override;
  DeviceResult GetCurrentPosition(uint32_t* playCursorBytes, uint32_t* writeCursorBytes) override;
  DeviceResult SetVolume(int32_t hundredthsDb) override;
  DeviceResult GetVolume(int32_t* hundredthsDb) override;
  DeviceResult SetPan(int32_t pan) override;
  DeviceResult GetPan(int32_t* pan) override;
  DeviceResult SetFrequency(uint32_t hz) override;
  DeviceResult GetFrequency(uint32_t* hz) override;

  // Seen and steered by tests.
  bool IsPrimary() const { return (flags & DSBCAPS_PRIMARYBUFFER) != 0; }
  uint32_t flags = 0;
  Guid algorithm = kGuidNull;
  WAVEFORMATEX format{};
  std::vector<uint8_t> bytes;
  bool playing = false;
  bool looping = false;
  bool lost = false;
  uint32_t playCursorBytes = 0;
  int32_t volume = 0;
  int32_t pan = 0;
  uint32_t frequencyHz = 0;
  // The 3D parameters the device plays with, and those it will play with
  // after the next commit: a deferred setting changes only the second.
  DS3DLISTENER listener{};
  DS3DLISTENER listenerPending{};
  DS3DBUFFER params3D{};
  DS3DBUFFER params3DPending{};
  struct StoredProperty {
    Guid set;
    uint32_t id;
    std::vector<uint8_t> data;
  };
  std::vector<StoredProperty> properties;  // the last data set through the property-set interface

  std::shared_ptr<ScriptedDeviceState> device;
};

class ScriptedDriver final : public DeviceDriver {
 public:
  explicit ScriptedDriver(std::vector<ScriptedDeviceSpec> devices, bool hasOutputDevices = true);

  bool HasOutputDevices() override { return hasOutputDevices_; }
  std::vector<DeviceDescription> Enumerate() override;
  DeviceResult Open(const std::optional<Guid>& identifier, uint32_t window, uint32_t cooperativeLevel,
                    std::unique_ptr<SoundDevice>* device) override;

  ScriptedDeviceState& Device(size_t index) { return *devices_.at(index); }
  size_t DeviceCount() const { return devices_.size(); }

 private:
  std::vector<std::shared_ptr<ScriptedDeviceState>> devices_;
  bool hasOutputDevices_;
};

// A capability record with every flag and count set, for tests that want a
// fully featured device.
DSCAPS FullFeaturedCaps();

}  // namespace tavrik::platform
