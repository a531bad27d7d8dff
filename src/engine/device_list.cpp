/*
 * Builds the device list by opening each enumerated device, reading its caps and probing its 3D
 * algorithms, EAX versions and ZoomFX with small test buffers. The list is then published as an
 * immutable shared snapshot. Publishing swaps a shared pointer under a mutex, and readers copy
 * that pointer under the same mutex. A snapshot a reader holds therefore outlives a later publish
 * or clear.
 */
#include "engine/device_list.h"

#include <mutex>

#include "engine/device_open.h"
#include "space/property_sets.h"

namespace tavrik::engine {
namespace {

using namespace tavrik::platform;

// Readers copy the pointer under the lock and read the snapshot outside it.
std::mutex& ListMutex() {
  // Allocated once and never deleted, so the mutex is not destroyed at exit and stays usable by
  // calls made while statics are torn down.
  static auto* mutex = new std::mutex;
  return *mutex;
}

std::shared_ptr<const DeviceList>& PublishedList() {
  // Starts as an empty list rather than null, so CurrentDeviceList always has a list to return.
  static auto* list = new std::shared_ptr<const DeviceList>(std::make_shared<const DeviceList>());
  return *list;
}

// Every probe's test buffer: 128 bytes of 44.1 kHz 16-bit stereo PCM.
BufferDescription ProbeBuffer(uint32_t flags, const WAVEFORMATEX* format, const Guid& algorithm) {
  BufferDescription d;
  d.dwFlags = flags;
  d.dwBufferBytes = 128;
  d.lpwfxFormat = format;
  d.guid3DAlgorithm = algorithm;
  return d;
}

// Algorithm n counts as supported only when a buffer made with kDs3dAlgorithms[n] is created and
// actually returned.
bool ProbeAlgorithm(SoundDevice& device, const WAVEFORMATEX& format, int n) {
  constexpr uint32_t kFlags = DSBCAPS_CTRL3D | DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLVOLUME | DSBCAPS_GLOBALFOCUS |
                              DSBCAPS_MUTE3DATMAXDISTANCE | DSBCAPS_STATIC;
  // Pins the combined flag value, so a change to any of these constants fails to compile.
  static_assert(kFlags == 0x280B2);
  std::shared_ptr<SoundBuffer> buffer;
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
  // A failed creation returns an empty probe; the interfaces queried below may also come back
  // null.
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
  // Version 0 is reported unsupported without opening a buffer.
  if (version == 0) return false;
  PropertyProbe probe = OpenPropertyProbe(device, format);
  if (!probe.properties || !probe.buffer3D) return false;
  // Both the listener and the buffer property sets must support the version.
  return space::EaxSupported(probe.properties.get(), space::EaxKind::Listener, version) &&
         space::EaxSupported(probe.properties.get(), space::EaxKind::Buffer, version);
}

bool ProbeZoomFx(SoundDevice& device, const WAVEFORMATEX& format) {
  // Each probe opens its own test buffer, released when the probe leaves scope.
  PropertyProbe probe = OpenPropertyProbe(device, format);
  return probe.properties && space::ZoomFxSupported(probe.properties.get());
}

std::optional<DeviceRecord> ProbeDevice(DeviceDriver& driver, const DeviceDescription& found) {
  // Released in reverse order of creation when this scope ends.
  OpenedDevice opened;
  DeviceOpenRequest request;
  request.identifier = found.identifier;
  request.primaryFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D;
  request.format = MakePcmFormat(44100, 16, 2);
  // A device that cannot be opened, or whose caps cannot be read below, returns none and is left
  // out of the list.
  if (!OpenDeviceForUse(driver, request, opened)) return std::nullopt;

  DeviceRecord record;
  record.identifier = found.identifier;
  // Cut to at most kDescriptionBytes bytes.
  record.description = found.description.substr(0, kDescriptionBytes);
  record.caps.dwSize = sizeof(DSCAPS);
  if (!Succeeded(opened.device->GetCaps(&record.caps))) return std::nullopt;
  for (int n = 0; n < 4; ++n) record.algorithmSupport[n] = ProbeAlgorithm(*opened.device, request.format, n);
  for (int v = 0; v < 4; ++v) record.eaxSupport[v] = ProbeEax(*opened.device, request.format, v);
  record.zoomFxSupport = ProbeZoomFx(*opened.device, request.format);
  return record;
}

}  // namespace

std::vector<DeviceRecord> BuildDeviceList(DeviceDriver& driver) {
  std::vector<DeviceRecord> records;
  // Without output devices, nothing is enumerated and the list is empty.
  if (!driver.HasOutputDevices()) return records;
  for (const DeviceDescription& found : driver.Enumerate()) {
    if (auto record = ProbeDevice(driver, found)) records.push_back(std::move(*record));
  }
  return records;
}

std::shared_ptr<const DeviceList> CurrentDeviceList() {
  std::lock_guard lock(ListMutex());
  return PublishedList();
}

std::optional<DeviceRecord> DeviceRecordAt(int32_t index) {
  const std::shared_ptr<const DeviceList> list = CurrentDeviceList();
  // Negative and too-large indices both give none. The record is copied out of a held snapshot, so
  // it stays valid after the list is cleared.
  if (index < 0 || index >= static_cast<int32_t>(list->size())) return std::nullopt;
  return (*list)[static_cast<size_t>(index)];
}

void PublishDeviceList(DeviceList records) {
  // The snapshot is built before the lock is taken, so the lock covers only the pointer swap. The
  // old list is freed when its last reader lets it go.
  auto published = std::make_shared<const DeviceList>(std::move(records));
  std::lock_guard lock(ListMutex());
  PublishedList() = std::move(published);
}

void ClearDeviceList() { PublishDeviceList({}); }

}  // namespace tavrik::engine
