// tavrik-devices: lists the sound devices Tavrik finds, with what each
// offers, through the library's public interface (linked against
// libTavrikd.so like any game). The full report lands in Tavrik.log.
#include <tavrik/tavrik.h>

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr const char* kUsage = "usage: tavrik-devices [--help]\n";
constexpr const char* kHelp =
    "Lists the sound devices the library finds, with their hardware buffers and\n"
    "extensions. The full device report goes to the log, Tavrik.log in the current\n"
    "directory (TAVRIK_LOG=/path/file moves it, TAVRIK_LOG=off turns it off); it is\n"
    "Windows-1251 text: iconv -f CP1251 Tavrik.log\n";

// The file the library logs to: TAVRIK_LOG's, else Tavrik.log in the current
// directory, made absolute. Empty when the log is off.
std::string LogPath() {
  const char* chosen = std::getenv("TAVRIK_LOG");
  if (chosen != nullptr && std::strcmp(chosen, "off") == 0) return {};
  const std::string name = chosen != nullptr && chosen[0] != '\0' ? chosen : "Tavrik.log";
  if (name[0] == '/') return name;
  char directory[PATH_MAX];
  if (getcwd(directory, sizeof directory) == nullptr) return name;
  return std::string(directory) + "/" + name;
}

// What identifies one writing of a file: the library empties and rewrites the
// log when it starts, so a log it wrote differs from the one before.
struct FileStamp {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  timespec modified{};
  off_t bytes = 0;
};

FileStamp StampOf(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return {};
  return {true, info.st_dev, info.st_ino, info.st_mtim, info.st_size};
}

bool Rewritten(const FileStamp& before, const FileStamp& after) {
  if (!after.exists || after.bytes == 0) return false;
  return !before.exists || before.device != after.device || before.inode != after.inode ||
         before.modified.tv_sec != after.modified.tv_sec || before.modified.tv_nsec != after.modified.tv_nsec;
}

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
  const std::string logPath = LogPath();
  const FileStamp logBefore = StampOf(logPath);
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
  char first[256] = "";
  if (count > 0 && TAVRIK_GetDeviceName(0, first, sizeof first) == 1 && std::strcmp(first, "Silent output") == 0) {
    std::printf("No sound output found: device 0, which programs take unless told otherwise, plays nothing\n");
  }
  if (logPath.empty()) {
    std::printf("The log is off (TAVRIK_LOG=off)\n");
  } else if (Rewritten(logBefore, StampOf(logPath))) {
    std::printf("Device report and call log: %s\n", logPath.c_str());
  } else {
    std::printf("No log: %s could not be written (TAVRIK_LOG=/path/file names another)\n", logPath.c_str());
  }
  return 0;
}
