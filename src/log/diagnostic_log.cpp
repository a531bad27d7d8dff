#include "log/diagnostic_log.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>


namespace tavrik::log {
namespace {

struct LogState {
  bool active = false;
  uint32_t startTimeMs = 0;
  char path[kPathBytes] = {};
};

uint32_t SteadyMilliseconds() {
  using namespace std::chrono;
  return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

std::atomic<LogClock> logClock{SteadyMilliseconds};

uint32_t Now() { return logClock.load(std::memory_order_relaxed)(); }

// The lock outlives every stop and start: a line written by another thread
// while the log stops must find a lock to wait on.
std::mutex logLock;
LogState state;

void WriteText(const char* text) {
  std::FILE* file = std::fopen(state.path, "ab+");
  if (file == nullptr) return;  // the line is lost; callers are not told
  std::fprintf(file, "%s\n", text);
  std::fflush(file);
  std::fclose(file);
}

}  // namespace

void LogStart(const char* path) {
  std::lock_guard lock(logLock);
  if (state.active) return;
  state.startTimeMs = Now();
  std::memset(state.path, 0, sizeof state.path);
  if (path != nullptr) std::strncpy(state.path, path, sizeof state.path - 1);
  if (std::FILE* file = std::fopen(state.path, "wb")) std::fclose(file);
  state.active = true;
}

void SetLogClock(LogClock clock) { logClock.store(clock != nullptr ? clock : SteadyMilliseconds); }

void LogStop() {
  std::lock_guard lock(logLock);
  if (!state.active) return;
  state.active = false;
  std::memset(state.path, 0, sizeof state.path);
}

bool LogActive() {
  std::lock_guard lock(logLock);
  return state.active;
}

std::string LogPath() {
  std::lock_guard lock(logLock);
  return state.path;
}

std::string FormatStamp(uint32_t elapsedMs) {
  uint32_t hours = elapsedMs / 3600000;
  uint32_t r = elapsedMs % 3600000;
  uint32_t minutes = r / 60000;
  uint32_t r2 = r % 60000;
  char stamp[48];
  std::snprintf(stamp, sizeof stamp, "[%.2u:%.2u:%.2u.%.3u]", hours, minutes, r2 / 1000, r2 % 1000);
  return stamp;
}

namespace {

// Formats and writes one line under the log lock; a stamped line carries the
// time since the log started before its text.
void WriteLine(bool stamped, const char* format, std::initializer_list<LogArg> args) {
  if (format == nullptr) return;
  std::lock_guard lock(logLock);
  if (!state.active) return;
  char text[kLineBytes];
  FormatLine(text, sizeof text, format, std::span(args.begin(), args.size()));
  if (!stamped) {
    WriteText(text);
    return;
  }
  uint32_t elapsed = Now() - state.startTimeMs;
  char line[kLineBytes + 64];
  std::snprintf(line, sizeof line, "%s\t%s", FormatStamp(elapsed).c_str(), text);
  WriteText(line);
}

}  // namespace

void LogLineArgs(const char* format, std::initializer_list<LogArg> args) { WriteLine(false, format, args); }

void LogCallLineArgs(const char* format, std::initializer_list<LogArg> args) { WriteLine(true, format, args); }

}  // namespace tavrik::log
