// The tools' choice of output device and the line that says where their sound
// goes, over the public interface only.
#pragma once

#include <tavrik/tavrik.h>

#include <limits.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace tavrik::tools {

inline std::string DeviceName(int32_t index) {
  char name[256] = "";
  return TAVRIK_GetDeviceName(index, name, sizeof name) == 1 ? name : "?";
}

// The device a --device option names: a whole number is an index, anything
// else a part of a device's name, in any letter case. -1 when none matches.
inline int32_t FindDevice(const std::string& wanted) {
  const int32_t count = TAVRIK_GetNumDevice();
  char* end = nullptr;
  const long index = std::strtol(wanted.c_str(), &end, 10);
  if (end != wanted.c_str() && *end == '\0') return index >= 0 && index < count ? static_cast<int32_t>(index) : -1;
  auto lower = [](std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  };
  for (int32_t i = 0; i < count; ++i) {
    if (lower(DeviceName(i)).find(lower(wanted)) != std::string::npos) return i;
  }
  return -1;
}

// Says on stdout which device the started engine plays to. "Silent output" is
// the first device on a machine without sound output, so a tool can play
// there without anyone asking: that gets a warning on stderr with the way to
// choose another.
inline void AnnounceOutputDevice(const char* tool) {
  const int32_t device = TAVRIK_GetDevice();
  const std::string name = DeviceName(device);
  if (name == "Wave file writer") {
    char directory[PATH_MAX] = ".";
    if (getcwd(directory, sizeof directory) == nullptr) std::snprintf(directory, sizeof directory, ".");
    std::printf("Playing on device %d, %s: the sound goes to %s/Tavrik.wav\n", device, name.c_str(), directory);
  } else {
    std::printf("Playing on device %d, %s\n", device, name.c_str());
  }
  std::fflush(stdout);
  if (name == "Silent output") {
    std::fprintf(stderr,
                 "%s: \"Silent output\" plays nothing you can hear; choose another device with --device N|NAME "
                 "(tavrik-devices lists them)\n",
                 tool);
  }
}

}  // namespace tavrik::tools
