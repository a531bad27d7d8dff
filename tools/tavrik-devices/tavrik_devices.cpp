// tavrik-devices: lists the sound devices Tavrik finds, with what each
// offers, through the library's public interface (linked against
// libTavrikd.so like any game). The full report lands in Tavrik.log.
#include <tavrik/tavrik.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char* kUsage = "usage: tavrik-devices [--help]\n";
constexpr const char* kHelp =
    "Lists the sound devices the library finds, with their hardware buffers and\n"
    "extensions. The full device report goes to the log, Tavrik.log in the current\n"
    "directory (TAVRIK_LOG=/path/file moves it, TAVRIK_LOG=off turns it off); it is\n"
    "Windows-1251 text: iconv -f CP1251 Tavrik.log\n";

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::printf("%s\n%s", kUsage, kHelp);
      return 0;
    }
    std::fprintf(stderr, "tavrik-devices: unknown argument %s\n%s", argv[i], kUsage);
    return 2;
  }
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
  const char* log = std::getenv("TAVRIK_LOG");
  if (log != nullptr && std::strcmp(log, "off") == 0) {
    std::printf("The log is off (TAVRIK_LOG=off)\n");
  } else {
    std::printf("Device report and call log: %s\n", log != nullptr && log[0] != '\0' ? log : "Tavrik.log");
  }
  return 0;
}
