// The one owner of SDL's audio subsystem in the process. SDL counts its
// subsystem initialisations without any lock, and device listing and every
// SDL output open and close from whichever thread the game uses; so all of
// them go through here: a count under one mutex, SDL's audio started for the
// first holder and stopped after the last. The same mutex serialises the SDL
// audio calls of holders (listing, opening, closing, status).
//
// SDL's audio thread never takes this mutex: closing a device under it (which
// waits for that thread's callback to end) cannot deadlock.
#pragma once

#include <cstdint>
#include <mutex>

namespace tavrik::platform {

enum class SdlAudioStart {
  kHeld,        // SDL's audio is up and this holder counts
  kNoAudio,     // SDL has no audio here; nothing is held
  kNoSinkYet,   // the sound server has no sink now, so SDL's audio was not
                // started (its start-up would crash); nothing is held
};

class SdlAudioSubsystem {
 public:
  // Starts SDL audio for the first holder.
  static SdlAudioStart Acquire();
  // Gives back one successful Acquire; the last one stops SDL audio.
  static void Release();
  // Held around a holder's SDL audio calls.
  static std::unique_lock<std::mutex> LockCalls();
  // How many holders there are now, and whether SDL's audio is up (for
  // tests and diagnostics).
  static uint32_t HolderCount();
  static bool Started();
};

// One holder of SDL's audio for as long as it lives (if SDL has audio at
// all). A device whose output is SDL's keeps one: SDL's audio then stays up
// while an output fails and its replacement opens, instead of stopping with
// the last output and starting again, which crashes SDL's PulseAudio backend
// when the server has no sink at that moment.
class SdlAudioHold {
 public:
  SdlAudioHold() { TryAcquire(); }
  ~SdlAudioHold() {
    if (held_) SdlAudioSubsystem::Release();
  }
  SdlAudioHold(const SdlAudioHold&) = delete;
  SdlAudioHold& operator=(const SdlAudioHold&) = delete;
  // Takes the hold if it is not taken yet (SDL had no audio before); true
  // once held. One thread at a time.
  bool TryAcquire() {
    if (!held_) held_ = SdlAudioSubsystem::Acquire() == SdlAudioStart::kHeld;
    return held_;
  }

 private:
  bool held_ = false;
};

}  // namespace tavrik::platform
