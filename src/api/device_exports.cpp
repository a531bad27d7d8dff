// Exports that read the device list. They take no lock: each reads the
// snapshot of the list its call frame took.
#include <algorithm>
#include <cstring>

#include "api/call_frame.h"
#include "api/pointer_probe.h"

using namespace tavrik;
using tavrik::api::CallFrame;
using tavrik::api::RunExport;

TAVRIK_API int32_t TAVRIK_GetNumDevice(void) {
  return RunExport(api::kUnlocked, [&](CallFrame& frame) {
    frame.Header("TAVRIK_GetNumDevice()");
    return frame.Result(static_cast<int32_t>(frame.Devices().size()));
  });
}

TAVRIK_API int32_t TAVRIK_GetDeviceName(int32_t Device, char* Name, int32_t Length) {
  return RunExport(api::kUnlockedNoTabs, [&](CallFrame& frame) {
    frame.Header("TAVRIK_GetDeviceName(%d, 0x%X, %d)", Device, Name, Length);
    if (!frame.HasDevice()) return frame.Fail(TAVRIK_ERROR_NO_SOUND);
    const int32_t deviceCount = static_cast<int32_t>(frame.Devices().size());
    if (Length < 1 || Device < 0 || Device >= deviceCount ||
        !platform::IsWritable(Name, static_cast<size_t>(Length))) {
      return frame.Fail(TAVRIK_ERROR_INVALID_PARAM);
    }
    const char* description = frame.Devices()[static_cast<size_t>(Device)].description.c_str();
    size_t copied = std::min(static_cast<size_t>(Length - 1), std::strlen(description));
    std::memcpy(Name, description, copied);
    Name[copied] = '\0';
    frame.Line("\t\t[out]*Name = %s", Name);
    return frame.Done();
  });
}

TAVRIK_API int32_t TAVRIK_GetDeviceCaps(int32_t Device, DeviceCaps* Caps) {
  return RunExport(api::kUnlockedNoTabs, [&](CallFrame& frame) {
    frame.Header("TAVRIK_GetDeviceCaps(%d, 0x%X)", Device, Caps);
    if (!frame.HasDevice()) return frame.Fail(TAVRIK_ERROR_NO_SOUND);
    const int32_t deviceCount = static_cast<int32_t>(frame.Devices().size());
    if (Device < 0 || Device >= deviceCount || !platform::IsWritable(Caps, sizeof(DeviceCaps))) {
      return frame.Fail(TAVRIK_ERROR_INVALID_PARAM);
    }
    *Caps = DeviceCaps{};
    const engine::DeviceRecord* record = &frame.Devices()[static_cast<size_t>(Device)];

    Caps->HardwareChannels = static_cast<int32_t>(record->caps.dwFreeHwMixingAllBuffers);
    if (Caps->HardwareChannels != 0) Caps->Flags |= 0x1;
    Caps->Hardware3DChannels = static_cast<int32_t>(record->caps.dwFreeHw3DAllBuffers);
    if (Caps->Hardware3DChannels != 0) Caps->Flags |= 0x2;
    if (record->eaxSupport[1]) Caps->Flags |= 0x4;
    if (record->eaxSupport[2]) Caps->Flags |= 0x8;
    if (record->eaxSupport[3]) Caps->Flags |= 0x10;
    if (record->zoomFxSupport) Caps->Flags |= 0x100;

    frame.Line("\t\t[out]Caps->Flags              = %d", Caps->Flags);
    frame.Line("\t\t[out]Caps->HardwareChannels   = %d", Caps->HardwareChannels);
    frame.Line("\t\t[out]Caps->Hardware3DChannels = %d", Caps->Hardware3DChannels);
    return frame.Done();
  });
}
