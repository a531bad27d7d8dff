#include "source/vorbis/vorbisfile_library.h"

#include <dlfcn.h>

#include <type_traits>

namespace tavrik::source {
namespace {

// libvorbisfile's interface has kept this major version since 2001.
constexpr char kSoname[] = "libvorbisfile.so.3";

const VorbisfileFunctions* Load() {
  // Local binding, as for FFmpeg: its symbols stay out of the global scope.
  // Never unloaded: a stream may still be closing at exit.
  void* handle = dlopen(kSoname, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (handle == nullptr) return nullptr;
  static VorbisfileFunctions table;
  bool complete = true;
  auto resolve = [&](auto& function, const char* name) {
    function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(handle, name));
    complete = complete && function != nullptr;
  };
  resolve(table.ov_open_callbacks, "ov_open_callbacks");
  resolve(table.ov_clear, "ov_clear");
  resolve(table.ov_info, "ov_info");
  resolve(table.ov_read, "ov_read");
  resolve(table.ov_pcm_seek, "ov_pcm_seek");
  resolve(table.ov_pcm_tell, "ov_pcm_tell");
  resolve(table.ov_pcm_total, "ov_pcm_total");
  return complete ? &table : nullptr;
}

}  // namespace

const VorbisfileFunctions* VorbisfileOfTheProcess() {
  static const VorbisfileFunctions* const library = Load();
  return library;
}

}  // namespace tavrik::source
