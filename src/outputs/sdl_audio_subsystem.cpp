#include "outputs/sdl_audio_subsystem.h"

#include <SDL.h>

#include "outputs/pulse_server_probe.h"

namespace tavrik::platform {
namespace {

struct SubsystemState {
  std::mutex mutex;
  uint32_t holderCount = 0;  // under mutex
};

// Never destroyed: an output may still be closed while the process exits.
SubsystemState& State() {
  static SubsystemState* state = new SubsystemState;
  return *state;
}

// SDL keeps per-thread state (its error text) and frees it by itself only
// for threads it made. A game thread that called SDL through us frees it as
// it ends, instead of leaking it.
struct SdlThreadStateCleanup {
  ~SdlThreadStateCleanup() { SDL_TLSCleanup(); }
};

void CleanUpSdlStateAtThreadExit() {
  thread_local SdlThreadStateCleanup cleanup;
  (void)cleanup;
}

// A server that takes longer to answer is treated as having no sink yet:
// SDL's own start-up would wait on it just the same, and the system output
// is tried again a few times a second.
constexpr std::chrono::milliseconds kPulseProbeTimeout{500};

}  // namespace

SdlAudioStart SdlAudioSubsystem::Acquire() {
  CleanUpSdlStateAtThreadExit();
  SubsystemState& state = State();
  std::lock_guard lock(state.mutex);
  if (state.holderCount == 0) {
    if (SdlMayUsePulseAudio() && ProbePulseServer(kPulseProbeTimeout) == PulseServerState::kWithoutSink) {
      return SdlAudioStart::kNoSinkYet;
    }
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return SdlAudioStart::kNoAudio;
  }
  ++state.holderCount;
  return SdlAudioStart::kHeld;
}

void SdlAudioSubsystem::Release() {
  SubsystemState& state = State();
  std::lock_guard lock(state.mutex);
  if (state.holderCount == 0) return;
  if (--state.holderCount == 0) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

std::unique_lock<std::mutex> SdlAudioSubsystem::LockCalls() {
  CleanUpSdlStateAtThreadExit();
  return std::unique_lock(State().mutex);
}

uint32_t SdlAudioSubsystem::HolderCount() {
  SubsystemState& state = State();
  std::lock_guard lock(state.mutex);
  return state.holderCount;
}

bool SdlAudioSubsystem::Started() {
  auto lock = LockCalls();
  return SDL_WasInit(SDL_INIT_AUDIO) != 0;
}

}  // namespace tavrik::platform
