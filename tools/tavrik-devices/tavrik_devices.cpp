// tavrik-devices: lists the sound devices Tavrik finds, with what each
// offers, through the library's public interface (linked against
// libTavrikd.so like any game). The full report lands in Tavrik.log.
#include <tavrik/tavrik.h>

#include <cstdio>

int main() {
  int32_t count = TAVRIK_GetNumDevice();
  std::printf("%d sound device%s\n", count, count == 1 ? "" : "s");
  for (int32_t i = 0; i < count; ++i) {
    char name[256];
    DeviceCaps caps{};
    if (TAVRIK_GetDeviceName(i, name, sizeof name) != 1) continue;
    TAVRIK_GetDeviceCaps(i, &caps);
    std::printf("  %d: %s (hardware buffers %d, 3D %d%s%s%s%s)\n", i, name, caps.HardwareChannels,
                caps.Hardware3DChannels, caps.Flags & 0x4 ? ", EAX 1" : "", caps.Flags & 0x8 ? ", EAX 2" : "",
                caps.Flags & 0x10 ? ", EAX 3" : "", caps.Flags & 0x100 ? ", ZoomFX" : "");
  }
  std::printf("Device report and call log: Tavrik.log\n");
  return 0;
}
