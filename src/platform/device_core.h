// What the buffers of one device share: the mixer and the real-time output.
// Buffers hold it by shared pointer, so a buffer released after its device
// stays valid (it just no longer sounds).
//
// The output follows the system: when it fails while playing (its device was
// unplugged, the sound server restarted), a watch thread moves playback to a
// replacement output (the system default) inside this same device, with
// every voice where it was. When nothing can be opened, the silent output
// keeps time, so buffers still play through and end, and the replacement is
// tried again a few times a second. Nothing is logged here: the device keeps
// one line per change for the engine to log.
//
// Two locks: opening and closing an output can take seconds (a sound server
// restarting), so it happens under opsMutex_ alone, which only the watch
// thread, a format change, the first start and Shutdown take. What the engine
// reads while it holds its own lock (running, format, notices) is under
// stateMutex_, which is never held across a call into an output.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "mixer/mixer.h"
#include "outputs/audio_output.h"

namespace tavrik::platform {

class DeviceCore {
 public:
  using OutputFactory = std::function<std::unique_ptr<AudioOutput>()>;

  // How often the watch thread looks at the output.
  static constexpr std::chrono::milliseconds kWatchPeriod{100};
  // How often the replacement is tried again while the silent output stands
  // in: short, so that a sound server coming back is heard within a second.
  static constexpr std::chrono::milliseconds kReplacementRetryPeriod{300};
  // Notices kept for the engine; older ones give way.
  static constexpr size_t kMaxNotices = 16;

  // output null: no real-time output (the render-on-demand driver).
  // replacement: makes the system default output, which takes over from a
  // failed output; none: the silent output takes over.
  explicit DeviceCore(std::unique_ptr<AudioOutput> output, OutputFactory replacement = {});
  ~DeviceCore();

  Mixer& GetMixer() { return mixer_; }

  // Sets the output format and (re)starts the real-time output with it. An
  // output that refuses the format keeps playing in the previous one (the
  // output's error is returned); an output that no longer starts at all is
  // replaced, and the format is set.
  DeviceResult SetOutputFormat(const WAVEFORMATEX& format);
  // The primary format as last set. The mixer renders in it, except while an
  // output holds a format of its own (the wave file writer).
  WAVEFORMATEX OutputFormat();
  // Starts the output with the current format if it is not running yet.
  DeviceResult EnsureOutputRunning();
  bool OutputRunning();
  // Stops the output and the watch thread for good; called when the device
  // is released.
  void Shutdown();
  bool IsClosed();

  // Replaces a running output that has failed, or tries the replacement
  // again while the silent output stands in. The watch thread calls it.
  void CheckOutput();
  // What happened to the output since the last call, one line per change,
  // oldest first.
  std::vector<std::string> TakeOutputNotices();

 private:
  using Clock = std::chrono::steady_clock;

  // Under opsMutex_.
  void CheckOutputOps(Clock::time_point now);
  // Moves playback off the failed output_ to the replacement or, failing
  // that, the silent output. Under opsMutex_.
  void ReplaceOutputOps(Clock::time_point now);
  void StartWatching();
  void Watch();
  void AddNotice(std::string notice);
  void SetRunning(bool running);

  Mixer mixer_;
  // Serialises start, stop and replacement of the output; never taken by
  // the render thread, nor by anything the engine calls under its lock once
  // the output runs.
  std::mutex opsMutex_;
  std::unique_ptr<AudioOutput> output_;  // under opsMutex_
  OutputFactory replacement_;
  bool onStandIn_ = false;  // under opsMutex_: the silent output plays in place of a failed one
  Clock::time_point nextReplacementTry_;  // under opsMutex_

  std::mutex stateMutex_;  // short holds only
  WAVEFORMATEX format_;    // the primary format; written under both locks
  bool running_ = false;   // written under both locks
  bool closed_ = false;
  std::vector<std::string> notices_;

  std::mutex watchMutex_;
  std::thread watchThread_;            // under watchMutex_
  std::condition_variable watchWake_;  // with stateMutex_
};

}  // namespace tavrik::platform
