#include "outputs/sdl_output.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "mixer/mixer.h"
#include "outputs/sdl_audio_subsystem.h"

namespace tavrik::platform {
namespace {

// TAVRIK_OUTPUT_PERIOD_FRAMES=N (64..8192): a machine that drops out at the
// default can trade latency for safety, or one that never does can take less.
std::optional<uint16_t> FixedPeriodFrames() {
  const char* fixed = std::getenv("TAVRIK_OUTPUT_PERIOD_FRAMES");
  if (fixed == nullptr) return std::nullopt;
  char* end = nullptr;
  const long frames = std::strtol(fixed, &end, 10);
  if (end != fixed && *end == '\0' && frames >= 64 && frames <= 8192) return static_cast<uint16_t>(frames);
  return std::nullopt;
}

// The power of two nearest below ms at rateHz (at least 64 frames).
uint16_t PowerOfTwoFramesBelow(uint32_t rateHz, uint32_t ms) {
  const uint32_t target = rateHz * ms / 1000;
  uint32_t frames = 64;
  while (frames * 2 <= target && frames < 4096) frames *= 2;
  return static_cast<uint16_t>(frames);
}

// How often this process has doubled its output period after dropouts.
std::atomic<int> learnedDoublings{0};

}  // namespace

uint16_t SdlOutput::PeriodFrames(uint32_t rateHz) {
  if (const std::optional<uint16_t> fixed = FixedPeriodFrames()) return *fixed;
  const uint32_t frames = uint32_t{PowerOfTwoFramesBelow(rateHz, 12)} << learnedDoublings.load();
  return static_cast<uint16_t>(std::min<uint32_t>(frames, MaxPeriodFrames(rateHz)));
}

uint16_t SdlOutput::MaxPeriodFrames(uint32_t rateHz) { return PowerOfTwoFramesBelow(rateHz, kMaxPeriodMs); }

void SdlOutput::ResetLearnedPeriodForTesting() { learnedDoublings = 0; }

DeviceResult SdlOutput::Start(const WAVEFORMATEX& format, Mixer* mixer) {
  return Open(format, mixer, PeriodFrames(format.nSamplesPerSec));
}

DeviceResult SdlOutput::Open(const WAVEFORMATEX& format, Mixer* mixer, uint16_t periodFrames) {
  Stop();
  reopenFailed_ = false;
  if (SdlAudioSubsystem::Acquire() != SdlAudioStart::kHeld) return kDsErrGeneric;
  holdsSubsystem_ = true;
  mixer_ = mixer;
  format_ = format;
  blockAlign_ = format.nBlockAlign;

  SDL_AudioSpec desired{};
  desired.freq = static_cast<int>(format.nSamplesPerSec);
  desired.format = format.wBitsPerSample == 8 ? AUDIO_U8 : AUDIO_S16LSB;
  desired.channels = static_cast<uint8_t>(format.nChannels);
  desired.samples = periodFrames;
  desired.callback = &SdlOutput::Callback;
  desired.userdata = this;
  SDL_AudioSpec obtained{};
  {
    auto lock = SdlAudioSubsystem::LockCalls();
    // No changes allowed: SDL converts to whatever the hardware takes.
    deviceId_ = SDL_OpenAudioDevice(deviceName_ ? deviceName_->c_str() : nullptr, 0, &desired, &obtained, 0);
    if (deviceId_ != 0) {
      periodFrames_ = obtained.samples;
      lateAfterTicks_ = std::chrono::duration_cast<Clock::duration>(
                            std::chrono::nanoseconds(uint64_t{obtained.samples} * kLatePeriods * 1000000000ull /
                                                     static_cast<uint64_t>(std::max(obtained.freq, 1))))
                            .count();
      lateCallbacks_ = 0;
      lateCallbacksSeen_ = 0;
      recentDropouts_.clear();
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

std::optional<uint32_t> SdlOutput::LengthenPeriodAfterDropouts() {
  if (deviceId_ == 0 || FixedPeriodFrames()) return std::nullopt;
  const Clock::time_point now = Clock::now();
  for (const uint32_t late = lateCallbacks_.load(); lateCallbacksSeen_ != late; ++lateCallbacksSeen_) {
    recentDropouts_.push_back(now);
  }
  while (!recentDropouts_.empty() && now - recentDropouts_.front() > kDropoutWindow) recentDropouts_.pop_front();
  if (recentDropouts_.size() < kDropoutsToLengthen) return std::nullopt;
  recentDropouts_.clear();
  const uint32_t rateHz = format_.nSamplesPerSec;
  const uint32_t longer = std::min<uint32_t>(uint32_t{periodFrames_} * 2, MaxPeriodFrames(rateHz));
  if (longer <= periodFrames_) return std::nullopt;
  // Later outputs of this process start at the longer period too.
  int doublings = 0;
  while ((uint32_t{PowerOfTwoFramesBelow(rateHz, 12)} << doublings) < longer) ++doublings;
  int learned = learnedDoublings.load();
  while (learned < doublings && !learnedDoublings.compare_exchange_weak(learned, doublings)) {
  }
  // SDL's audio stays up between the close and the open.
  SdlAudioHold keepSdlAudio;
  if (!Succeeded(Open(format_, mixer_, static_cast<uint16_t>(longer)))) {
    reopenFailed_ = true;
    return std::nullopt;
  }
  return periodFrames_;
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
  if (reopenFailed_) return true;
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
  const Clock::rep now = Clock::now().time_since_epoch().count();
  if (now - self->lastCallbackTicks_.exchange(now) > self->lateAfterTicks_) {
    self->lateCallbacks_.fetch_add(1, std::memory_order_relaxed);
  }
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
