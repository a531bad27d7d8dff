/*
 * Returns the steady clock's milliseconds cut to 32 bits, or the value of the test source while
 * one is installed.
 */
#include "platform/clock.h"

#include <atomic>
#include <chrono>

namespace tavrik::platform {
namespace {
std::atomic<ClockSource> testSource{nullptr};
}

uint32_t MillisecondClock() {
  if (ClockSource source = testSource.load(std::memory_order_acquire)) return source();
  auto now = std::chrono::steady_clock::now().time_since_epoch();
  // The cut to 32 bits wraps about every 49.7 days.
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

void SetClockSourceForTests(ClockSource source) { testSource.store(source, std::memory_order_release); }

}  // namespace tavrik::platform
