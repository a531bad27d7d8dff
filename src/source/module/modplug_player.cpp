#include "source/module/modplug_player.h"

#include <libmodplug/stdafx.h>
#include <libmodplug/sndfile.h>

#include <mutex>

#include "source/module/song_length.h"

namespace tavrik::source {
namespace {

std::mutex& ProcessWideLock() {
  static std::mutex lock;
  return lock;
}

// 16-bit stereo at our rate, no mixer options; set again whenever anyone
// else in the process has changed it.
void UseOurSettings() {
  if (CSoundFile::gdwMixingFreq != ModplugPlayer::kSamplesPerSec || CSoundFile::gnBitsPerSample != 16 ||
      CSoundFile::gnChannels != 2) {
    CSoundFile::SetWaveConfig(ModplugPlayer::kSamplesPerSec, 16, 2);
  }
}

}  // namespace

ModplugPlayer::ModplugPlayer() = default;

ModplugPlayer::~ModplugPlayer() {
  if (Player == nullptr) return;
  std::lock_guard<std::mutex> guard(ProcessWideLock());
  Player->Destroy();
  Player.reset();
}

bool ModplugPlayer::Load(const uint8_t* file, uint32_t byteCount) {
  std::lock_guard<std::mutex> guard(ProcessWideLock());
  UseOurSettings();
  auto player = std::make_unique<CSoundFile>();
  if (!player->Create(file, byteCount) || player->GetType() == MOD_TYPE_NONE) {
    player->Destroy();
    return false;
  }
  // Played once: the end of the order list ends the song.
  player->SetRepeatCount(0);
  player->SetCurrentPos(0);
  LengthFrames = SongLengthFrames(*player, kSamplesPerSec);
  Player = std::move(player);
  return true;
}

uint32_t ModplugPlayer::RenderStereo(int16_t* out, uint32_t frameCount) {
  if (Player == nullptr || frameCount == 0) return 0;
  std::lock_guard<std::mutex> guard(ProcessWideLock());
  UseOurSettings();
  return Player->Read(out, frameCount * 4);
}

}  // namespace tavrik::source
