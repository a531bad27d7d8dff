#include "source/module/modplug_player.h"

#include <dlfcn.h>

#include <string>

namespace tavrik::source {
namespace {

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

const TavrikModplugApi* OpenPlugin() {
  // Where this code was loaded from: libTavrikd.so in its library
  // directory, or a program built on the modules.
  Dl_info self{};
  std::string candidates[3];
  if (dladdr(reinterpret_cast<void*>(&ModplugOfTheProcess), &self) != 0 && self.dli_fname != nullptr) {
    const std::string directory = DirectoryOf(self.dli_fname);
    candidates[0] = directory + "/" + kModplugPluginName;
    candidates[1] = directory + "/" TAVRIK_TOOLS_TO_LIBRARIES "/" + kModplugPluginName;
  }
  candidates[2] = TAVRIK_MODPLUG_PLUGIN_BUILT;
  for (const std::string& path : candidates) {
    // Only whole paths: a bare name would be looked for along the library
    // search path, which the environment sets.
    if (path.empty() || path[0] != '/') continue;
    // Local binding, as for FFmpeg, and never unloaded: libmodplug keeps
    // its tables for the process.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (handle == nullptr) continue;
    auto entry = reinterpret_cast<const TavrikModplugApi* (*)()>(dlsym(handle, "tavrik_modplug_api"));
    const TavrikModplugApi* api = entry != nullptr ? entry() : nullptr;
    if (api != nullptr && api->version == kModplugApiVersion) return api;
    dlclose(handle);
  }
  return nullptr;
}

}  // namespace

const TavrikModplugApi* ModplugOfTheProcess() {
  static const TavrikModplugApi* const api = OpenPlugin();
  return api;
}

ModplugPlayer::~ModplugPlayer() {
  if (Song != nullptr) Api->destroy(Song);
}

bool ModplugPlayer::Load(const uint8_t* file, uint32_t byteCount) {
  const TavrikModplugApi* api = ModplugOfTheProcess();
  if (api == nullptr) return false;
  uint32_t length = 0;
  void* song = api->load(file, byteCount, &length);
  if (song == nullptr) return false;
  if (Song != nullptr) Api->destroy(Song);
  Api = api;
  Song = song;
  LengthFrames = length;
  return true;
}

uint32_t ModplugPlayer::RenderStereo(int16_t* out, uint32_t frameCount) {
  if (Song == nullptr || frameCount == 0) return 0;
  return Api->renderStereo(Song, out, frameCount);
}

}  // namespace tavrik::source
