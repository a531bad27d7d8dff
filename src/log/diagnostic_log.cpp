#include "log/diagnostic_log.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace tavrik::log {
namespace {

// How often, in milliseconds of the log's clock, the call lines look whether
// the path still names the log's file (and retry a full disk).
constexpr uint32_t kIdentityCheckMs = 100;

struct LogState {
  bool active = false;
  uint32_t startTimeMs = 0;
  uint32_t checkedAtMs = 0;
  char path[kPathBytes] = {};
  // Without a file (an empty path, a file that could not be created) every
  // line is dropped.
  LogFile file;
  LogWriter writer = LogWriter::Mapped;
  // The one thread whose lines go in while the log is held (LogStartHeld).
  std::thread::id holder;
};

uint32_t SteadyMilliseconds() {
  using namespace std::chrono;
  return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

std::atomic<LogClock> logClock{SteadyMilliseconds};

uint32_t Now() { return logClock.load(std::memory_order_relaxed)(); }

// The lock outlives every stop and start: a line written by another thread
// while the log stops must find a lock to wait on. Neither it nor the state
// has anything to destroy, so a thread that logs while the process exits
// finds both intact.
std::mutex logLock;
LogState state;
// Other threads' lines wait here while the log is held. Never destroyed, like
// the lock it waits with.
std::condition_variable& HoldReleased() {
  static auto* released = new std::condition_variable;
  return *released;
}
// The log is started on a file (not stopped, not off): lines are worth
// formatting. Read without the lock; the lock decides.
std::atomic<bool> logHasPath{false};

// A process that exits with the log open leaves the file ending at its last
// line; lines written later in the exit go on with one write() each.
void FinishAtExit() {
  std::lock_guard lock(logLock);
  state.file.FinishMapping();
}

void TakeLockForFork() { logLock.lock(); }
void ReleaseLockInParent() { logLock.unlock(); }
// A forked child shares its parent's file and mapping: what it wrote would
// land over its parent's next lines. Its log stays off until started again.
void ForgetLogInChild() {
  state.file.ForgetInChild();
  state.active = false;
  state.holder = {};
  logHasPath.store(false, std::memory_order_relaxed);
  std::memset(state.path, 0, sizeof state.path);
  logLock.unlock();
}

void InstallProcessHooksOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    std::atexit(FinishAtExit);
    pthread_atfork(TakeLockForFork, ReleaseLockInParent, ForgetLogInChild);
  });
}

// A relative path is taken from the current directory once, at the start: a
// log re-created later must land where it started, whatever the directory
// then. False when the result does not fit the path field (a cut path could
// name another file).
bool MakeAbsolute(const char* path, char (&absolute)[kPathBytes]) {
  std::memset(absolute, 0, sizeof absolute);
  if (path == nullptr || path[0] == '\0') return false;
  size_t used = 0;
  if (path[0] != '/') {
    if (getcwd(absolute, sizeof absolute) == nullptr) return false;
    used = std::strlen(absolute);
    if (used == 0 || absolute[used - 1] != '/') absolute[used++] = '/';
  }
  const size_t pathBytes = std::strlen(path);
  if (used + pathBytes >= sizeof absolute) {
    std::memset(absolute, 0, sizeof absolute);
    return false;
  }
  std::memcpy(absolute + used, path, pathBytes);
  return true;
}

void Start(const char* path, std::thread::id holder) {
  InstallProcessHooksOnce();
  std::lock_guard lock(logLock);
  if (state.active) return;
  state.holder = holder;
  state.startTimeMs = Now();
  state.checkedAtMs = state.startTimeMs;
  state.file.Close();
  if (MakeAbsolute(path, state.path)) state.file.Open(state.path, state.writer);
  state.active = true;
  logHasPath.store(state.path[0] != '\0', std::memory_order_relaxed);
}

void Release() {
  state.holder = {};
  HoldReleased().notify_all();
}

}  // namespace

void LogStart(const char* path) { Start(path, {}); }

void LogStartHeld(const char* path) { Start(path, std::this_thread::get_id()); }

void OpenLogToAll() {
  std::lock_guard lock(logLock);
  Release();
}

void SetLogWriterForBenchmarks(LogWriter writer) {
  std::lock_guard lock(logLock);
  state.writer = writer;
}

void SetLogClock(LogClock clock) { logClock.store(clock != nullptr ? clock : SteadyMilliseconds); }

void LogStop() {
  std::lock_guard lock(logLock);
  if (!state.active) return;
  state.active = false;
  Release();
  logHasPath.store(false, std::memory_order_relaxed);
  state.file.Close();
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
constexpr size_t kStampBytes = 24;

// Writes the stamp and a tab so that they end at end; returns where they
// start. Hours print with at least two digits and do not wrap at 24.
char* FormatStampBefore(char* end, uint32_t elapsedMs) {
  uint32_t hours = elapsedMs / 3600000;
  uint32_t r = elapsedMs % 3600000;
  uint32_t minutes = r / 60000;
  uint32_t r2 = r % 60000;
  char* p = end;
  auto digits = [&p](uint32_t value, int atLeast) {
    do {
      *--p = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (--atLeast > 0 || value != 0);
  };
  *--p = '\t';
  *--p = ']';
  digits(r2 % 1000, 3);
  *--p = '.';
  digits(r2 / 1000, 2);
  *--p = ':';
  digits(minutes, 2);
  *--p = ':';
  digits(hours, 2);
  *--p = '[';
  return p;
}

}  // namespace

std::string FormatStamp(uint32_t elapsedMs) {
  char stamp[kStampBytes];
  char* start = FormatStampBefore(stamp + sizeof stamp, elapsedMs);
  return std::string(start, stamp + sizeof stamp - 1);  // without the tab
}

namespace {

// Formats the text outside the lock; under it, stamps a call line with the
// time since the log started and hands the whole line to the file in one
// piece, so lines of concurrent calls never mix and stamps never go back.
void WriteLine(bool stamped, const char* format, std::initializer_list<LogArg> args) {
  if (format == nullptr || !logHasPath.load(std::memory_order_relaxed)) return;
  // Room for the stamp, the text cut to kLineBytes - 1 bytes and the line break.
  char line[kStampBytes + kLineBytes + 1];
  char* text = line + kStampBytes;
  size_t textBytes = FormatLine(text, kLineBytes, format, std::span(args.begin(), args.size()));
  text[textBytes++] = '\n';
  std::unique_lock lock(logLock);
  // A call that began before the library was ended and started again must
  // not get ahead of what the new log's starter writes first.
  const std::thread::id self = std::this_thread::get_id();
  HoldReleased().wait(lock, [self] { return state.holder == std::thread::id{} || state.holder == self; });
  if (!state.active) return;
  char* start = text;
  if (stamped) {
    const uint32_t nowMs = Now();
    start = FormatStampBefore(text, nowMs - state.startTimeMs);
    if (nowMs - state.checkedAtMs >= kIdentityCheckMs) {
      state.checkedAtMs = nowMs;
      state.file.CheckIdentity();
    }
  }
  state.file.Append(start, static_cast<size_t>(text + textBytes - start));
}

}  // namespace

void LogLineArgs(const char* format, std::initializer_list<LogArg> args) { WriteLine(false, format, args); }

void LogCallLineArgs(const char* format, std::initializer_list<LogArg> args) { WriteLine(true, format, args); }

}  // namespace tavrik::log
