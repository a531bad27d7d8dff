// Exports that read the device list. They take no lock: each reads the
// snapshot of the list its call frame took.
#include <algorithm>
#include <cstring>
#include <string>

#include "api/call_frame.h"
#include "api/pointer_probe.h"
#include "engine/device_catalog.h"

using namespace tavrik;
using tavrik::api::CallFrame;
using tavrik::api::RunExport;

// Reports the size of the device list the frame took a snapshot of. It does not check for a device
// first, so unlike the other exports in this file it does not fail with TAVRIK_ERROR_NO_SOUND.
TAVRIK_API int32_t TAVRIK_GetNumDevice(void) {
  return RunExport(api::kUnlocked, [&](CallFrame& frame) {
    frame.Header("TAVRIK_GetNumDevice()");
    return frame.Result(static_cast<int32_t>(frame.DeviceCount()));
  });
}

TAVRIK_API int32_t TAVRIK_GetDeviceName(int32_t Device, char* Name, int32_t Length) {
  return RunExport(api::kUnlockedNoTabs, [&](CallFrame& frame) {
    frame.Header("TAVRIK_GetDeviceName(%d, 0x%X, %d)", Device, Name, Length);
    if (!frame.HasDevice()) return frame.Fail(TAVRIK_ERROR_NO_SOUND);
    const int32_t deviceCount = static_cast<int32_t>(frame.DeviceCount());
    // Device indexes the same snapshot that DeviceSummaryAt reads, so it is checked against that
    // snapshot's count. Length must be at least 1 to leave room for the terminator.
    if (Length < 1 || Device < 0 || Device >= deviceCount ||
        !api::IsWritable(Name, static_cast<size_t>(Length))) {
      return frame.Fail(TAVRIK_ERROR_INVALID_PARAM);
    }
    const std::string description = engine::DeviceSummaryAt(frame.Devices(), static_cast<size_t>(Device)).description;
    // Copies at most Length - 1 bytes and always terminates. With Length 8 and a 20-character
    // description, 7 bytes are copied and Name[7] gets the terminator. The length comes from
    // strlen, so the copy also stops at the first NUL in the description.
    size_t copied = std::min(static_cast<size_t>(Length - 1), std::strlen(description.c_str()));
    std::memcpy(Name, description.data(), copied);
    Name[copied] = '\0';
    frame.Line("\t\t[out]*Name = %s", Name);
    return frame.Done();
  });
}

TAVRIK_API int32_t TAVRIK_GetDeviceCaps(int32_t Device, DeviceCaps* Caps) {
  return RunExport(api::kUnlockedNoTabs, [&](CallFrame& frame) {
    frame.Header("TAVRIK_GetDeviceCaps(%d, 0x%X)", Device, Caps);
    if (!frame.HasDevice()) return frame.Fail(TAVRIK_ERROR_NO_SOUND);
    const int32_t deviceCount = static_cast<int32_t>(frame.DeviceCount());
    if (Device < 0 || Device >= deviceCount || !api::IsWritable(Caps, sizeof(DeviceCaps))) {
      return frame.Fail(TAVRIK_ERROR_INVALID_PARAM);
    }
    *Caps = DeviceCaps{};
    const engine::DeviceSummary record = engine::DeviceSummaryAt(frame.Devices(), static_cast<size_t>(Device));

    // Flags start at zero because the record was cleared above. Each bit is set only when its
    // channel count is nonzero or its support entry is true. eaxSupport[0] sets no bit.
    Caps->HardwareChannels = static_cast<int32_t>(record.freeHardwareBuffers);
    if (Caps->HardwareChannels != 0) Caps->Flags |= 0x1;
    Caps->Hardware3DChannels = static_cast<int32_t>(record.freeHardware3DBuffers);
    if (Caps->Hardware3DChannels != 0) Caps->Flags |= 0x2;
    if (record.eaxSupport[1]) Caps->Flags |= 0x4;
    if (record.eaxSupport[2]) Caps->Flags |= 0x8;
    if (record.eaxSupport[3]) Caps->Flags |= 0x10;
    if (record.zoomFxSupport) Caps->Flags |= 0x100;

    frame.Line("\t\t[out]Caps->Flags              = %d", Caps->Flags);
    frame.Line("\t\t[out]Caps->HardwareChannels   = %d", Caps->HardwareChannels);
    frame.Line("\t\t[out]Caps->Hardware3DChannels = %d", Caps->Hardware3DChannels);
    return frame.Done();
  });
}
