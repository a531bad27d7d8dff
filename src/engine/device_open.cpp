#include "engine/device_open.h"

namespace tavrik::engine {

using namespace tavrik::platform;

void OpenedDevice::Close() {
  listener.reset();
  primary.reset();
  device.reset();
}

bool OpenDeviceForUse(DeviceDriver& driver, const DeviceOpenRequest& request, OpenedDevice& opened) {
  opened.Close();
  // Memory can run out between the steps: the device is then closed whole
  // before the failure travels on, never left without its primary buffer.
  const auto steps = [&] {
    if (!Succeeded(driver.Open(request.identifier, request.window, DSSCL_EXCLUSIVE, &opened.device)) ||
        !opened.device) {
      return false;
    }
    BufferDescription primaryDescription;
    primaryDescription.dwFlags = request.primaryFlags;
    if (!Succeeded(opened.device->CreateSoundBuffer(primaryDescription, &opened.primary)) || !opened.primary) {
      return false;
    }
    opened.listener = opened.primary->QueryListener();
    if (!opened.listener) return false;
    if (request.listenerParameters != nullptr) {
      request.listenerParameters->dwSize = sizeof(DS3DLISTENER);
      if (!Succeeded(opened.listener->GetAllParameters(request.listenerParameters))) return false;
    }
    return Succeeded(opened.primary->SetFormat(request.format));
  };
  bool ok = false;
  try {
    ok = steps();
  } catch (...) {
    opened.Close();
    throw;
  }
  if (!ok) opened.Close();
  return ok;
}

}  // namespace tavrik::engine
