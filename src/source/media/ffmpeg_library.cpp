#include "source/media/ffmpeg_library.h"

#include <dlfcn.h>

#include <atomic>

namespace tavrik::source {
namespace {

enum LibraryIndex { avutil, swresample, avcodec, avformat };

std::atomic<bool> unavailableForTests{false};

}  // namespace

FfmpegSonames FfmpegSonamesOfTheHeaders() {
  return {
      "libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR),
      "libswresample.so." AV_STRINGIFY(LIBSWRESAMPLE_VERSION_MAJOR),
      "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR),
      "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR),
  };
}

std::unique_ptr<FfmpegLibrary> FfmpegLibrary::Load(const FfmpegSonames& sonames) {
  std::unique_ptr<FfmpegLibrary> library(new FfmpegLibrary());
  // In dependency order. Local binding: FFmpeg's symbols stay out of the
  // global scope, where they could interpose on a copy the program links.
  // No unloading, even when a later step fails: the libraries' start-up code
  // keeps allocations reachable only from their own data, which an unload
  // would turn into leaks.
  const char* const names[] = {sonames.avutil, sonames.swresample, sonames.avcodec, sonames.avformat};
  for (int i = 0; i < 4; ++i) {
    library->Handles[i] = dlopen(names[i], RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (library->Handles[i] == nullptr) return nullptr;
  }
  FfmpegFunctions& table = library->Table;
#define TAVRIK_FFMPEG_RESOLVE(libraryName, function)                                              \
  table.function = reinterpret_cast<decltype(table.function)>(dlsym(library->Handles[libraryName], #function)); \
  if (table.function == nullptr) return nullptr;
  TAVRIK_FFMPEG_FUNCTIONS(TAVRIK_FFMPEG_RESOLVE)
#undef TAVRIK_FFMPEG_RESOLVE
  // FFmpeg writes its complaints about damaged files to stderr, the game's
  // terminal; a sound that fails says so through our own results instead.
  table.av_log_set_level(AV_LOG_QUIET);
  return library;
}

FfmpegLibrary::~FfmpegLibrary() {
  for (int i = 3; i >= 0; --i) {
    if (Handles[i] != nullptr) dlclose(Handles[i]);
  }
}

const FfmpegFunctions* FfmpegOfTheProcess() {
  // Never unloaded: FFmpeg may leave threads or exit handlers of its
  // dependencies behind, and a stream may still be closing at exit.
  static const FfmpegLibrary* const library = FfmpegLibrary::Load(FfmpegSonamesOfTheHeaders()).release();
  if (library == nullptr || unavailableForTests.load()) return nullptr;
  return &library->Functions();
}

void SetFfmpegUnavailableForTests(bool unavailable) { unavailableForTests.store(unavailable); }

}  // namespace tavrik::source
