// Asks the PulseAudio server that SDL's pulseaudio backend would reach
// whether it has a default sink, without SDL. Debian's SDL 2.26 crashes in its
// own audio start-up (it copies the server's default sink and source names,
// which are null on a server without any sink), so SDL's audio is started
// only once this says the server has them.
#pragma once

#include <chrono>

namespace tavrik::platform {

enum class PulseServerState {
  kNoServer,      // none answers: SDL's pulseaudio backend will not start either
  kReady,         // it has a default sink and source
  kWithoutSink,   // it has no default sink or source (or did not answer in time)
};

// Connects once, asks, disconnects; waits at most timeout. Never starts a
// server.
PulseServerState ProbePulseServer(std::chrono::milliseconds timeout);

// Whether SDL may choose its pulseaudio backend: SDL_AUDIODRIVER unset, or a
// list of drivers that names it.
bool SdlMayUsePulseAudio();

}  // namespace tavrik::platform
