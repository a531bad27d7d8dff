// The frame every export runs in: the device check (which runs the one-time
// initialisation), the engine lock, the call line, the error or result line.
// An export is one short function:
//
//   TAVRIK_API int32_t TAVRIK_Channel_SetVolume(int32_t ChannelID, int32_t Volume) {
//     return RunExport(kLocked, [&](CallFrame& frame) {
//       frame.Header("TAVRIK_Channel_SetVolume(0x%X, %d)", ChannelID, Volume);
//       if (!frame.HasDevice()) return frame.Fail(TAVRIK_ERROR_NO_SOUND);
//       ... its own checks, each `return frame.Fail(code);` ...
//       return frame.Done();
//     });
//   }
//
// No exception crosses the C boundary: RunExport turns one into an error line
// and a code, after the frame has released the lock.
#pragma once

#include <cstdint>
#include <memory>
#include <new>

#include <tavrik/tavrik.h>

#include "engine/device_catalog.h"
#include "engine/engine_control.h"
#include "log/diagnostic_log.h"

namespace tavrik::api {

// How the export writes its error line.
enum class ErrorLine {
  Tabs,        // "\t\terror = %s"
  NoTabs,      // "error = %s"
  ResultTabs,  // "\t\tresult = %s"
};

struct FrameRules {
  bool takeLock = true;  // take the engine lock when the frame opens
  ErrorLine errorLine = ErrorLine::Tabs;
};

inline constexpr FrameRules kLocked{true, ErrorLine::Tabs};
inline constexpr FrameRules kLockedNoTabs{true, ErrorLine::NoTabs};
inline constexpr FrameRules kUnlocked{false, ErrorLine::Tabs};
inline constexpr FrameRules kUnlockedNoTabs{false, ErrorLine::NoTabs};

class CallFrame {
 public:
  // Runs the one-time initialisation when needed, takes a snapshot of the
  // device list, then takes the engine lock if the rules say so.
  explicit CallFrame(FrameRules rules);
  ~CallFrame();
  CallFrame(const CallFrame&) = delete;
  CallFrame& operator=(const CallFrame&) = delete;

  // For the exports that take the lock only after their header.
  void TakeLock();

  // True when the one-time initialisation found at least one device.
  bool HasDevice() const { return DeviceCount() > 0; }
  size_t DeviceCount() const { return engine::DeviceCount(*devices_); }
  // The device list as it stood when the frame opened; it stays valid for the
  // whole call even if another thread tears the library down.
  const engine::DeviceList& Devices() const { return *devices_; }

  // The call line, with its timestamp.
  template <typename... A>
  void Header(const char* format, const A&... args) {
    log::LogCallLine(format, args...);
  }
  // Any other line: "[in]" and "[out]" fields, notes.
  template <typename... A>
  void Line(const char* format, const A&... args) {
    log::LogLine(format, args...);
  }

  // Writes the error line for code (a TAVRIK_ERROR_*) and returns it.
  int32_t Fail(int32_t code);
  // Success with "\t\tresult = %d".
  int32_t Result(int32_t value);
  // Success with "\t\tresult = 0x%X", for channel and sample handles.
  int32_t HandleResult(int32_t handle);
  // Success without a result line.
  int32_t Done(int32_t value = 1) { return value; }

 private:
  FrameRules rules_;
  std::shared_ptr<const engine::DeviceList> devices_;
  bool lockTaken_ = false;  // TakeLock has run
  bool locked_ = false;     // and took the mutex, which the frame releases
};

// The engine every export works on.
inline engine::Engine& Engine() { return engine::TheEngine(); }

// Writes the error line of a failure that escaped an export's work.
int32_t FailOutsideFrame(FrameRules rules, int32_t code);

template <typename Work>
int32_t RunExport(FrameRules rules, Work&& work) noexcept {
  try {
    CallFrame frame(rules);
    return work(frame);
  } catch (const std::bad_alloc&) {
    return FailOutsideFrame(rules, TAVRIK_ERROR_MEMORY);
  } catch (...) {
    return FailOutsideFrame(rules, TAVRIK_ERROR_UNKNOWN);
  }
}

}  // namespace tavrik::api
