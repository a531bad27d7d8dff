// The diagnostic log: a file chosen by whoever starts the log, kept open from
// start to stop, that receives each line whole before the writer returns: a
// copy into a shared mapping of the file (log_file.h), no system call per
// line, and nothing held back in the process, so a process that dies right
// after a call has lost none of its lines. Every 100 ms of call lines the log
// makes sure its path still names its file, creating it again when it has
// been removed or replaced. A full disk drops lines; it never fails a caller.
// The log lock is the innermost lock of the library: nothing else is taken
// while it is held.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "log/log_file.h"
#include "log/log_format.h"

namespace tavrik::log {

// Longest line, and longest path, the log handles; longer text is cut.
inline constexpr size_t kLineBytes = 1024;
inline constexpr size_t kPathBytes = 1024;

// The clock of the stamps, in milliseconds modulo 2^32; null restores the
// log's own monotonic clock. The library sets its own clock at start-up.
using LogClock = uint32_t (*)();
void SetLogClock(LogClock clock);

// Starts the log at path, emptying the file. Nothing when already active. An
// empty or null path starts a log that writes nowhere (the log turned off).
void LogStart(const char* path);
// Starts the log as LogStart does, for the calling thread alone: the lines of
// other threads wait until OpenLogToAll (or LogStop), so what the starter
// writes first leads the file. Until then the starter must take no lock that
// a waiting thread may hold.
void LogStartHeld(const char* path);
void OpenLogToAll();
// How the next start writes its lines; only benchmarks choose another writer
// than the mapping.
void SetLogWriterForBenchmarks(LogWriter writer);
// Stops the log; later lines are dropped until the next start.
void LogStop();
bool LogActive();
// The file the log writes to ("" when stopped).
std::string LogPath();

// Hours, minutes, seconds and milliseconds since the log started, as the call
// lines print them: "[%.2d:%.2d:%.2d.%.3d]". Hours do not wrap at 24.
std::string FormatStamp(uint32_t elapsedMs);

// Lines are formatted from typed arguments (see log_format.h). Lines written
// while the log is stopped are dropped.
void LogLineArgs(const char* format, std::initializer_list<LogArg> args);
void LogCallLineArgs(const char* format, std::initializer_list<LogArg> args);

template <typename... A>
void LogLine(const char* format, const A&... args) {
  LogLineArgs(format, {LogArg(args)...});
}

template <typename... A>
void LogCallLine(const char* format, const A&... args) {
  LogCallLineArgs(format, {LogArg(args)...});
}

}  // namespace tavrik::log
