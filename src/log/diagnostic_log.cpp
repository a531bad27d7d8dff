#include "log/diagnostic_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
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
  // Open from start to stop; -1 when the log has no file (an empty path, a
  // file that could not be created), and every line is then dropped.
  int fd = -1;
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

// One write() per line, with its line break: once the call returns the line
// is the kernel's, so a process that dies next loses nothing, and O_APPEND
// keeps lines whole against other writers of the same file. A write the
// kernel cuts short goes on from where it stopped; a failing one loses the
// line, and callers are not told.
void WriteText(const char* line, size_t lengthBytes) {
  while (lengthBytes > 0) {
    ssize_t written = ::write(state.fd, line, lengthBytes);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    line += written;
    lengthBytes -= static_cast<size_t>(written);
  }
}

void CloseFile() {
  if (state.fd >= 0) ::close(state.fd);
  state.fd = -1;
}

}  // namespace

void LogStart(const char* path) {
  std::lock_guard lock(logLock);
  if (state.active) return;
  state.startTimeMs = Now();
  std::memset(state.path, 0, sizeof state.path);
  if (path != nullptr) std::strncpy(state.path, path, sizeof state.path - 1);
  CloseFile();
  if (state.path[0] != '\0') {
    state.fd = ::open(state.path, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0666);
  }
  state.active = true;
}

void SetLogClock(LogClock clock) { logClock.store(clock != nullptr ? clock : SteadyMilliseconds); }

void LogStop() {
  std::lock_guard lock(logLock);
  if (!state.active) return;
  state.active = false;
  CloseFile();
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

namespace {

// The longest stamp with its tab: "[1193:02:47.295]\t" for 2^32 - 1 ms.
constexpr size_t kStampBytes = 48;

// Writes the stamp and a tab at out (kStampBytes bytes); returns its length.
size_t FormatStampInto(char* out, uint32_t elapsedMs) {
  uint32_t hours = elapsedMs / 3600000;
  uint32_t r = elapsedMs % 3600000;
  uint32_t minutes = r / 60000;
  uint32_t r2 = r % 60000;
  int n = std::snprintf(out, kStampBytes, "[%.2u:%.2u:%.2u.%.3u]\t", hours, minutes, r2 / 1000, r2 % 1000);
  return n < 0 ? 0 : static_cast<size_t>(n);
}

}  // namespace

std::string FormatStamp(uint32_t elapsedMs) {
  char stamp[kStampBytes];
  size_t length = FormatStampInto(stamp, elapsedMs);
  return std::string(stamp, length > 0 ? length - 1 : 0);
}

namespace {

// Formats and writes one line under the log lock; a stamped line carries the
// time since the log started before its text.
void WriteLine(bool stamped, const char* format, std::initializer_list<LogArg> args) {
  if (format == nullptr) return;
  std::lock_guard lock(logLock);
  if (!state.active || state.fd < 0) return;
  // Room for the stamp, the text cut to kLineBytes - 1 bytes and the line break.
  char line[kStampBytes + kLineBytes + 1];
  size_t length = 0;
  if (stamped) length = FormatStampInto(line, Now() - state.startTimeMs);
  length += FormatLine(line + length, kLineBytes, format, std::span(args.begin(), args.size()));
  line[length++] = '\n';
  WriteText(line, length);
}

}  // namespace

void LogLineArgs(const char* format, std::initializer_list<LogArg> args) { WriteLine(false, format, args); }

void LogCallLineArgs(const char* format, std::initializer_list<LogArg> args) { WriteLine(true, format, args); }

}  // namespace tavrik::log
