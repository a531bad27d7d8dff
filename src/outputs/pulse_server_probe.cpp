/*
 * Runs a private PulseAudio main loop by hand, connecting without spawning a server and asking
 * once for the server info, until the answer comes, the context fails or the deadline passes.
 * OnServerInfo records in a ServerAnswer whether both default names are set. Context and loop are
 * released on every path. SdlMayUsePulseAudio separately reads SDL's audio driver hint.
 */
#include "outputs/pulse_server_probe.h"

#include <SDL.h>
#include <pulse/pulseaudio.h>

#include <cctype>
#include <string>
#include <string_view>

namespace tavrik::platform {
namespace {

// Filled by OnServerInfo during a dispatch on the probing thread, then read by the loop.
struct ServerAnswer {
  bool answered = false;
  bool hasDefaults = false;
};

bool Named(const char* name) { return name != nullptr && name[0] != '\0'; }

void OnServerInfo(pa_context*, const pa_server_info* info, void* userdata) {
  auto* answer = static_cast<ServerAnswer*>(userdata);
  answer->answered = true;
  // SDL copies both names; either one null crashes it.
  answer->hasDefaults = info != nullptr && Named(info->default_sink_name) && Named(info->default_source_name);
}

}  // namespace

PulseServerState ProbePulseServer(std::chrono::milliseconds timeout) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + timeout;
  pa_mainloop* loop = pa_mainloop_new();
  if (loop == nullptr) return PulseServerState::kNoServer;
  pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "Tavrik");
  if (context == nullptr) {
    pa_mainloop_free(loop);
    return PulseServerState::kNoServer;
  }
  PulseServerState state = PulseServerState::kWithoutSink;  // unless it answers in time
  ServerAnswer answer;
  pa_operation* question = nullptr;
  // A connect that fails at once gives kNoServer. A connect that is only slow runs into the
  // deadline and stays kWithoutSink.
  if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    state = PulseServerState::kNoServer;
  } else {
    for (;;) {
      const pa_context_state_t contextState = pa_context_get_state(context);
      if (contextState == PA_CONTEXT_FAILED || contextState == PA_CONTEXT_TERMINATED) {
        state = PulseServerState::kNoServer;
        break;
      }
      // Asked once: question stays set for the rest of the loop.
      if (contextState == PA_CONTEXT_READY && question == nullptr) {
        question = pa_context_get_server_info(context, &OnServerInfo, &answer);
        // A request that cannot be made leaves the state at kWithoutSink.
        if (question == nullptr) break;
      }
      if (answer.answered) {
        state = answer.hasDefaults ? PulseServerState::kReady : PulseServerState::kWithoutSink;
        break;
      }
      const auto leftUs = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
      if (leftUs <= 0) break;
      // Each pass blocks at most for the time left before the deadline. A main-loop error ends the
      // wait with the state found so far.
      if (pa_mainloop_prepare(loop, static_cast<int>(leftUs)) < 0 || pa_mainloop_poll(loop) < 0 ||
          pa_mainloop_dispatch(loop) < 0) {
        break;
      }
    }
  }
  // Cancelled so the callback cannot run later into answer, which lives on this stack frame.
  if (question != nullptr) {
    pa_operation_cancel(question);
    pa_operation_unref(question);
  }
  pa_context_disconnect(context);
  pa_context_unref(context);
  pa_mainloop_free(loop);
  return state;
}

bool SdlMayUsePulseAudio() {
  const char* drivers = SDL_GetHint(SDL_HINT_AUDIODRIVER);
  // Without the hint SDL picks its backend itself, and that may be pulseaudio.
  if (drivers == nullptr || drivers[0] == '\0') return true;
  // SDL takes a comma-separated list, and "pulse" as the old name.
  std::string_view rest(drivers);
  while (!rest.empty()) {
    const size_t comma = rest.find(',');
    std::string name(rest.substr(0, comma));
    // Lower-cased, so "PulseAudio" or "PULSE" also match.
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name == "pulseaudio" || name == "pulse") return true;
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return false;
}

}  // namespace tavrik::platform
