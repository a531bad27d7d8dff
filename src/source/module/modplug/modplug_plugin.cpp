// libmodplug's player behind the plug-in's C interface, and behind one
// process-wide lock: the mixer's settings (rate, width, channels) are global
// to libmodplug, and loading and rendering read them, so every use of it
// through this plug-in, on whatever thread, is one at a time.
#include <cstdint>  // before libmodplug's headers, which use its types

#include <libmodplug/stdafx.h>
#include <libmodplug/sndfile.h>

#include <memory>
#include <mutex>
#include <new>

#include "source/module/modplug_plugin_api.h"
#include "song_length.h"

namespace {

using tavrik::source::kModplugSamplesPerSec;

std::mutex& ProcessWideLock() {
  static std::mutex lock;
  return lock;
}

// 16-bit stereo at our rate, no mixer options; set again whenever anyone
// else in the process has changed it.
void UseOurSettings() {
  if (CSoundFile::gdwMixingFreq != kModplugSamplesPerSec || CSoundFile::gnBitsPerSample != 16 ||
      CSoundFile::gnChannels != 2) {
    CSoundFile::SetWaveConfig(kModplugSamplesPerSec, 16, 2);
  }
}

void* Load(const uint8_t* file, uint32_t byteCount, uint32_t* lengthFrames) {
  try {
    std::lock_guard<std::mutex> guard(ProcessWideLock());
    UseOurSettings();
    auto song = std::make_unique<CSoundFile>();
    if (!song->Create(file, byteCount) || song->GetType() == MOD_TYPE_NONE) {
      song->Destroy();
      return nullptr;
    }
    // Played once: the end of the order list ends the song.
    song->SetRepeatCount(0);
    song->SetCurrentPos(0);
    *lengthFrames = tavrik::source::SongLengthFrames(*song, kModplugSamplesPerSec);
    return song.release();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

uint32_t RenderStereo(void* song, int16_t* out, uint32_t frameCount) {
  if (song == nullptr || frameCount == 0) return 0;
  std::lock_guard<std::mutex> guard(ProcessWideLock());
  UseOurSettings();
  return static_cast<CSoundFile*>(song)->Read(out, frameCount * 4);
}

void Destroy(void* song) {
  if (song == nullptr) return;
  std::lock_guard<std::mutex> guard(ProcessWideLock());
  auto* player = static_cast<CSoundFile*>(song);
  player->Destroy();
  delete player;
}

constexpr TavrikModplugApi kApi = {tavrik::source::kModplugApiVersion, Load, RenderStereo, Destroy};

}  // namespace

extern "C" __attribute__((visibility("default"))) const TavrikModplugApi* tavrik_modplug_api(void) { return &kApi; }
