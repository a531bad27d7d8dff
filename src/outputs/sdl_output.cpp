#include "outputs/sdl_output.h"

#include <SDL.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "mixer/mixer.h"
#include "outputs/sdl_audio_subsystem.h"

namespace tavrik::platform {
uint16_t SdlOutput::PeriodFrames(uint32_t rateHz) {
  // A machine that drops out at the default can trade latency for safety:
  // TAVRIK_OUTPUT_PERIOD_FRAMES=N (64..8192) fixes the period.
  if (const char* fixed = std::getenv("TAVRIK_OUTPUT_PERIOD_FRAMES")) {
    char* end = nullptr;
    const long frames = std::strtol(fixed, &end, 10);
    if (end != fixed && *end == '\0' && frames >= 64 && frames <= 8192) return static_cast<uint16_t>(frames);
  }
  uint32_t target = rateHz * 12 / 1000;
  uint32_t frames = 64;
  while (frames * 2 <= target && frames < 4096) frames *= 2;
  return static_cast<uint16_t>(frames);
}

DeviceResult SdlOutput::Start(const WAVEFORMATEX& format, Mixer* mixer) {
  Stop();
  if (SdlAudioSubsystem::Acquire() != SdlAudioStart::kHeld) return kDsErrGeneric;
  holdsSubsystem_ = true;
  mixer_ = mixer;
  blockAlign_ = format.nBlockAlign;

  SDL_AudioSpec desired{};
  desired.freq = static_cast<int>(format.nSamplesPerSec);
  desired.format = format.wBitsPerSample == 8 ? AUDIO_U8 : AUDIO_S16LSB;
  desired.channels = static_cast<uint8_t>(format.nChannels);
  desired.samples = PeriodFrames(format.nSamplesPerSec);
  desired.callback = &SdlOutput::Callback;
  desired.userdata = this;
  SDL_AudioSpec obtained{};
  {
    auto lock = SdlAudioSubsystem::LockCalls();
    // No changes allowed: SDL converts to whatever the hardware takes.
    deviceId_ = SDL_OpenAudioDevice(deviceName_ ? deviceName_->c_str() : nullptr, 0, &desired, &obtained, 0);
    if (deviceId_ != 0) {
      lastCallbackTicks_ = Clock::now().time_since_epoch().count();
      SDL_PauseAudioDevice(deviceId_, 0);
    }
  }
  if (deviceId_ == 0) {
    Stop();
    return kDsErrGeneric;
  }
  return kDsOk;
}

void SdlOutput::Stop() {
  if (deviceId_ != 0) {
    auto lock = SdlAudioSubsystem::LockCalls();
    // Returns after the callback has finished for good.
    SDL_CloseAudioDevice(deviceId_);
    deviceId_ = 0;
  }
  if (holdsSubsystem_) {
    SdlAudioSubsystem::Release();
    holdsSubsystem_ = false;
  }
}

bool SdlOutput::Failed() {
  if (deviceId_ == 0) return false;
  {
    auto lock = SdlAudioSubsystem::LockCalls();
    // SDL stops a device it has lost (it sends SDL_AUDIODEVICEREMOVED too,
    // but only to a program that reads SDL's events).
    if (SDL_GetAudioDeviceStatus(deviceId_) == SDL_AUDIO_STOPPED) return true;
  }
  const Clock::time_point last{Clock::duration{lastCallbackTicks_.load()}};
  return Clock::now() - last > kCallbackSilenceLimit;
}

// On SDL's audio thread.
void SdlOutput::Callback(void* userdata, uint8_t* stream, int byteCount) {
  auto* self = static_cast<SdlOutput*>(userdata);
  self->lastCallbackTicks_ = Clock::now().time_since_epoch().count();
  self->mixer_->Render(stream, static_cast<uint32_t>(byteCount) / self->blockAlign_);
}

std::vector<std::string> SdlPlaybackDevices(bool* sdlHasOutput) {
  std::vector<std::string> names;
  const SdlAudioStart start = SdlAudioSubsystem::Acquire();
  // A sound server without a sink still is the system's output: it sounds
  // once a sink appears.
  *sdlHasOutput = start == SdlAudioStart::kNoSinkYet;
  if (start != SdlAudioStart::kHeld) return names;
  {
    auto lock = SdlAudioSubsystem::LockCalls();
    const int count = SDL_GetNumAudioDevices(0);
    // -1: SDL cannot list devices, but its default output may still work.
    *sdlHasOutput = count != 0;
    for (int i = 0; i < count; ++i) {
      const char* name = SDL_GetAudioDeviceName(i, 0);
      if (name) names.emplace_back(name);
    }
  }
  SdlAudioSubsystem::Release();
  return names;
}

}  // namespace tavrik::platform
