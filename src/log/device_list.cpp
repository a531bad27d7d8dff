/*
 * Probes each output device the driver enumerates and records its caps and which of the four 3D
 * algorithms, EAX versions and ZoomFX it accepts. BuildDeviceList returns the records and
 * InstallDeviceList stores them in deviceList. DeviceCount and DeviceRecordAt call GlobalInit
 * before reading that list, and DeviceName and DeviceIdentifier read it through DeviceRecordAt. A
 * device that fails any step of its probe is left out of the list.
 */
#include "log/device_list.h"

#include "log/global_init.h"
#include "space/property_sets.h"

namespace tavrik::log {
namespace {

using namespace tavrik::platform;

// Replaced whole by InstallDeviceList and emptied by ClearDeviceList; indices into it hold only
// until then.
std::vector<DeviceRecord> deviceList;

// Every probe's test buffer: 128 bytes of 44.1 kHz 16-bit stereo PCM.
BufferDescription ProbeBuffer(uint32_t flags, const WAVEFORMATEX* format, const Guid& algorithm) {
  BufferDescription d;
  d.dwFlags = flags;
  d.dwBufferBytes = 128;
  d.lpwfxFormat = format;
  d.guid3DAlgorithm = algorithm;
  return d;
}

bool ProbeAlgorithm(SoundDevice& device, const WAVEFORMATEX& format, int n) {
  constexpr uint32_t kFlags = DSBCAPS_CTRL3D | DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLVOLUME | DSBCAPS_GLOBALFOCUS |
                              DSBCAPS_MUTE3DATMAXDISTANCE | DSBCAPS_STATIC;
  // Pins the combined flag value, so a change to any constant above shows at compile time.
  static_assert(kFlags == 0x280B2);
  std::shared_ptr<SoundBuffer> buffer;
  // Support needs both a success code and a buffer; the buffer is released on return, so each
  // probe leaves nothing behind.
  return Succeeded(device.CreateSoundBuffer(ProbeBuffer(kFlags, &format, kDs3dAlgorithms[n]), &buffer)) && buffer;
}

// A plain static 3D test buffer with its property-set interface.
struct PropertyProbe {
  std::shared_ptr<SoundBuffer> buffer;
  std::shared_ptr<Buffer3D> buffer3D;
  std::shared_ptr<PropertySet> properties;
};

PropertyProbe OpenPropertyProbe(SoundDevice& device, const WAVEFORMATEX& format) {
  PropertyProbe probe;
  if (!Succeeded(device.CreateSoundBuffer(ProbeBuffer(DSBCAPS_CTRL3D | DSBCAPS_STATIC, &format, DS3DALG_DEFAULT),
                                          &probe.buffer)) ||
      !probe.buffer) {
    return {};
  }
  probe.properties = probe.buffer->QueryPropertySet();
  probe.buffer3D = probe.buffer->Query3DBuffer();
  return probe;
}

bool ProbeEax(SoundDevice& device, const WAVEFORMATEX& format, int version) {
  // Version 0 is always reported as unsupported, so eaxSupport[0] stays false.
  if (version == 0) return false;
  PropertyProbe probe = OpenPropertyProbe(device, format);
  if (!probe.properties || !probe.buffer3D) return false;
  // A version counts only when both the listener and the buffer property sets accept it.
  return space::EaxSupported(probe.properties.get(), space::EaxKind::Listener, version) &&
         space::EaxSupported(probe.properties.get(), space::EaxKind::Buffer, version);
}

bool ProbeZoomFx(SoundDevice& device, const WAVEFORMATEX& format) {
  PropertyProbe probe = OpenPropertyProbe(device, format);
  return probe.properties && space::ZoomFxSupported(probe.properties.get());
}

std::optional<DeviceRecord> ProbeDevice(DeviceDriver& driver, const DeviceDescription& found) {
  std::unique_ptr<SoundDevice> device;
  // Opened at the exclusive level, as the primary buffer's SetFormat below needs.
  if (!Succeeded(driver.Open(found.identifier, 0, DSSCL_EXCLUSIVE, &device)) || !device) return std::nullopt;

  // Released in reverse order of creation when this scope ends.
  BufferDescription primaryDescription;
  primaryDescription.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D;
  std::shared_ptr<SoundBuffer> primary;
  if (!Succeeded(device->CreateSoundBuffer(primaryDescription, &primary)) || !primary) return std::nullopt;
  std::shared_ptr<Listener3D> listener = primary->QueryListener();
  if (!listener) return std::nullopt;
  // The primary buffer takes the same 44.1 kHz 16-bit stereo format that every probe buffer is
  // created with.
  const WAVEFORMATEX format = MakePcmFormat(44100, 16, 2);
  if (!Succeeded(primary->SetFormat(format))) return std::nullopt;

  DeviceRecord record;
  record.identifier = found.identifier;
  record.description = found.description.substr(0, kDescriptionBytes);
  // GetCaps reads the structure's size from dwSize, so it is set first.
  record.caps.dwSize = sizeof(DSCAPS);
  if (!Succeeded(device->GetCaps(&record.caps))) return std::nullopt;
  // n indexes kDs3dAlgorithms; each algorithm gets its own test buffer.
  for (int n = 0; n < 4; ++n) record.algorithmSupport[n] = ProbeAlgorithm(*device, format, n);
  for (int v = 0; v < 4; ++v) record.eaxSupport[v] = ProbeEax(*device, format, v);
  record.zoomFxSupport = ProbeZoomFx(*device, format);

  // Released explicitly, listener first, then the primary buffer, then the device.
  listener.reset();
  primary.reset();
  device.reset();
  return record;
}

}  // namespace

std::vector<DeviceRecord> BuildDeviceList(DeviceDriver& driver) {
  std::vector<DeviceRecord> records;
  if (!driver.HasOutputDevices()) return records;
  for (const DeviceDescription& found : driver.Enumerate()) {
    if (auto record = ProbeDevice(driver, found)) records.push_back(std::move(*record));
  }
  return records;
}

int32_t DeviceCount() {
  GlobalInit();
  return static_cast<int32_t>(deviceList.size());
}

const DeviceRecord* DeviceRecordAt(int32_t index) {
  GlobalInit();
  // Out of range gives null, which DeviceName passes on as null and DeviceIdentifier as nullopt.
  if (index < 0 || index >= static_cast<int32_t>(deviceList.size())) return nullptr;
  return &deviceList[static_cast<size_t>(index)];
}

const char* DeviceName(int32_t index) {
  const DeviceRecord* record = DeviceRecordAt(index);
  return record ? record->description.c_str() : nullptr;
}

std::optional<platform::Guid> DeviceIdentifier(int32_t index) {
  const DeviceRecord* record = DeviceRecordAt(index);
  return record ? record->identifier : std::nullopt;
}

void InstallDeviceList(std::vector<DeviceRecord> records) { deviceList = std::move(records); }

void ClearDeviceList() { deviceList.clear(); }

}  // namespace tavrik::log
