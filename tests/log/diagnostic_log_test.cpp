#include "log/diagnostic_log.h"
#include "log/log_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace tavrik::log {
namespace {

// The log started on a file of its own in a fresh directory, and stopped
// again at the end.
class DiagnosticLog : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "tavrik-log-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    directory_ = pattern;
    LogStart((directory_ + "/Tavrik.log").c_str());
  }
  void TearDown() override {
    LogStop();
    SetLogClock(nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }
  std::vector<std::string> CallLines() const {
    std::stringstream in(Text());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // The whole file, with the zero bytes reserved after the last line.
  std::string Bytes() const {
    std::ifstream in(directory_ + "/Tavrik.log", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // What a reader sees while the log is open: the lines, up to the reserve.
  std::string Text() const {
    std::string bytes = Bytes();
    return bytes.substr(0, bytes.find('\0'));
  }
  std::string directory_;
};

uint32_t nowMs = 0;
uint32_t FixedClock() { return nowMs; }

std::string WithoutStamp(const std::string& line) {
  size_t tab = line.find("]\t");
  return line.rfind('[', 0) == 0 && tab != std::string::npos ? line.substr(tab + 2) : line;
}

// The lines of calls numbered from 0, a call line and an error line each,
// until at most count calls.
void WriteCalls(int count) {
  for (int i = 0; i < count; ++i) {
    LogCallLine("TAVRIK_Channel_GetVolume(0x%X)", i);
    LogLine("\t\terror = %s", "TAVRIK_ERROR_INVALID_CHANNEL");
  }
}

// Checks that text is whole lines of WriteCalls, calls 0 to n - 1 in order;
// returns n.
int CountWholeCalls(const std::string& text) {
  std::stringstream in(text);
  int calls = 0;
  for (std::string line; std::getline(in, line);) {
    int number = -1;
    if (WithoutStamp(line) != line) {
      EXPECT_EQ(std::sscanf(WithoutStamp(line).c_str(), "TAVRIK_Channel_GetVolume(0x%X)", &number), 1) << line;
      EXPECT_EQ(number, calls) << line;
      ++calls;
    } else {
      EXPECT_EQ(line, "\t\terror = TAVRIK_ERROR_INVALID_CHANNEL");
    }
  }
  EXPECT_TRUE(text.empty() || text.back() == '\n');
  return calls;
}

TEST(LogStamp, SplitsElapsedMillisecondsIntoHoursMinutesSecondsMilliseconds) {
  EXPECT_EQ(FormatStamp(0), "[00:00:00.000]");
  EXPECT_EQ(FormatStamp(3600000 + 2 * 60000 + 5 * 1000 + 4), "[01:02:05.004]");
  EXPECT_EQ(FormatStamp(100u * 3600000u + 59999u), "[100:00:59.999]");  // hours do not wrap at 24
}

// Enough lines to move the file's window many times over.
TEST_F(DiagnosticLog, LinesFromConcurrentThreadsNeverInterleaveAndStayInOrder) {
  constexpr int kThreads = 8;
  constexpr int kCallsEach = 10000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kCallsEach; ++i) {
        LogCallLine("TAVRIK_Thread(%d, %d, %s)", t, i, "a fairly long argument to widen the window for a torn write");
        LogLine("\t\tresult = %d", t * 100000 + i);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  auto lines = CallLines();
  ASSERT_EQ(lines.size(), size_t{kThreads * kCallsEach * 2});
  // Every line is whole, and each thread's lines come header, result, header,
  // ... with its calls in the order it made them.
  std::vector<int> nextCall(kThreads, 0);
  std::vector<bool> resultDue(kThreads, false);
  for (const auto& line : lines) {
    std::string text = WithoutStamp(line);
    int t = -1, i = -1;
    if (text != line) {
      char tail[128] = {};
      ASSERT_EQ(std::sscanf(text.c_str(), "TAVRIK_Thread(%d, %d, %127[^\n]", &t, &i, tail), 3) << line;
      ASSERT_EQ(std::string(tail), "a fairly long argument to widen the window for a torn write)") << line;
      ASSERT_TRUE(t >= 0 && t < kThreads) << line;
      ASSERT_FALSE(resultDue[t]) << line;
      ASSERT_EQ(i, nextCall[t]) << line;
      resultDue[t] = true;
    } else {
      int value = -1;
      ASSERT_EQ(std::sscanf(line.c_str(), "\t\tresult = %d", &value), 1) << line;
      t = value / 100000;
      i = value % 100000;
      ASSERT_TRUE(t >= 0 && t < kThreads) << line;
      ASSERT_TRUE(resultDue[t]) << line;
      ASSERT_EQ(i, nextCall[t]) << line;
      resultDue[t] = false;
      ++nextCall[t];
    }
  }
  LogStop();
  EXPECT_EQ(Bytes().size(), Text().size()) << "bytes after the last line";
}

TEST_F(DiagnosticLog, FileHoldsExactlyTheStampedCallLineAndThePlainLines) {
  LogStop();
  nowMs = 1000;
  SetLogClock(FixedClock);
  LogStart((directory_ + "/Tavrik.log").c_str());
  nowMs = 1000 + 3725004;
  LogCallLine("TAVRIK_Channel_SetVolume(0x%X, %d)", 0x1Fu, 80);
  LogLine("\t\tresult = %d", 1);
  LogLine("\t\terror = %s", "TAVRIK_ERROR_INVALID_PARAM");
  const std::string expected =
      "[01:02:05.004]\tTAVRIK_Channel_SetVolume(0x1F, 80)\n"
      "\t\tresult = 1\n"
      "\t\terror = TAVRIK_ERROR_INVALID_PARAM\n";
  EXPECT_EQ(Text(), expected);
  // Stopped, the file ends at its last line.
  LogStop();
  EXPECT_EQ(Bytes(), expected);
}

TEST_F(DiagnosticLog, StartEmptiesAFileThatHeldAnEarlierRun) {
  LogLine("from the earlier run");
  LogStop();
  LogStart((directory_ + "/Tavrik.log").c_str());
  LogLine("new");
  LogStop();
  EXPECT_EQ(Bytes(), "new\n");
}

// The lines of a call are in the file the moment the call returns: a process
// killed right after them (no exit handlers, no flushing) has lost none, and
// what follows them is only the zero bytes reserved ahead of the writer.
TEST_F(DiagnosticLog, LinesSurviveAProcessKilledRightAfterTheCall) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A forked child's log is off until it starts its own.
    LogStart((directory_ + "/Tavrik.log").c_str());
    LogCallLine("TAVRIK_Sample_Play(0x%X)", 7u);
    LogLine("\t\tresult = 0x%X", 0x10002u);
    raise(SIGKILL);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  auto lines = CallLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(WithoutStamp(lines[0]), "TAVRIK_Sample_Play(0x7)");
  EXPECT_EQ(lines[1], "\t\tresult = 0x10002");
  std::string tail = Bytes().substr(Text().size());
  EXPECT_LE(tail.size(), LogFile::kWindowBytes);
  EXPECT_EQ(tail, std::string(tail.size(), '\0'));
}

// A process that returns from main with the log open leaves a file that ends
// at its last line.
TEST_F(DiagnosticLog, NormalExitLeavesNothingAfterTheLastLine) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    LogStart((directory_ + "/Tavrik.log").c_str());
    LogLine("last line");
    std::exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(Bytes(), "last line\n");
}

// The log's lines reach a file named as the log was started, whatever
// happened to the file: removed, renamed away, or replaced by another. Lines
// written after the change and before the log noticed it are carried over.
TEST_F(DiagnosticLog, FileRemovedOrReplacedIsCreatedAgain) {
  const std::string path = directory_ + "/Tavrik.log";
  const std::string moved = directory_ + "/Tavrik.old";
  struct Case {
    const char* change;
    std::function<void()> apply;
    std::string newFileStartsWith;  // what the file at the path held before the log noticed
    std::string movedFileHolds;     // what the file renamed away holds at the end
  } cases[] = {
      {"removed", [&] { std::filesystem::remove(path); }, "", ""},
      {"renamed away", [&] { std::filesystem::rename(path, moved); }, "",
       "[00:00:00.000]\tbefore\n[00:00:00.200]\tchecked\n[00:00:00.250]\tunseen\n"},
      {"replaced",
       [&] {
         std::ofstream(moved, std::ios::binary) << "another file\n";
         std::filesystem::rename(moved, path);
       },
       "another file\n", ""},
  };
  SetLogClock(FixedClock);
  for (const Case& c : cases) {
    LogStop();
    std::filesystem::remove(moved);
    nowMs = 0;
    LogStart(path.c_str());
    LogCallLine("before");
    nowMs = 200;
    LogCallLine("checked");  // the log looks at its file before this line
    c.apply();
    nowMs = 250;
    LogCallLine("unseen");  // too soon to look again
    nowMs = 350;
    LogCallLine("after");
    LogStop();
    EXPECT_EQ(Bytes(), c.newFileStartsWith + "[00:00:00.200]\tchecked\n[00:00:00.250]\tunseen\n[00:00:00.350]\tafter\n")
        << c.change;
    if (!c.movedFileHolds.empty()) {
      std::ifstream in(moved, std::ios::binary);
      std::stringstream s;
      s << in.rdbuf();
      EXPECT_EQ(s.str(), c.movedFileHolds) << c.change;
    }
  }
}

// Cut short in place (emptied by hand, or rotated by copying and truncating)
// under the log's mapping: the process carries on, and the log writes on from
// the file's new end once it has looked at it again.
TEST_F(DiagnosticLog, FileCutShortInPlaceIsWrittenOnFromItsNewEnd) {
  const std::string path = directory_ + "/Tavrik.log";
  LogStop();
  SetLogClock(FixedClock);
  nowMs = 0;
  LogStart(path.c_str());
  WriteCalls(100);
  ASSERT_EQ(truncate(path.c_str(), 0), 0);
  WriteCalls(3000);  // into pages the file no longer has, and past them
  nowMs = 100;
  LogCallLine("after");
  LogStop();
  EXPECT_EQ(Bytes(), "[00:00:00.100]\tafter\n");
}

// A directory that cannot take the file yet costs the callers nothing; the
// file appears once it can be created.
TEST_F(DiagnosticLog, FileThatCannotBeCreatedYetIsCreatedLater) {
  LogStop();
  const std::string directory = directory_ + "/later";
  SetLogClock(FixedClock);
  nowMs = 0;
  LogStart((directory + "/Tavrik.log").c_str());
  LogCallLine("dropped");
  std::filesystem::create_directory(directory);
  nowMs = 100;
  LogCallLine("kept");
  LogStop();
  std::ifstream in(directory + "/Tavrik.log", std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  EXPECT_EQ(s.str(), "[00:00:00.100]\tkept\n");
}

// Past the process's file size limit the kernel would end the process
// (SIGXFSZ): the log stops short of it and drops the lines that do not fit.
TEST_F(DiagnosticLog, FileSizeLimitDropsLinesAndCallersCarryOn) {
  constexpr rlim_t kLimitBytes = 200000;
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    rlimit limit{kLimitBytes, kLimitBytes};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
    LogStart((directory_ + "/Tavrik.log").c_str());
    WriteCalls(10000);
    LogStop();
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  ASSERT_EQ(WEXITSTATUS(status), 0);
  std::string bytes = Bytes();
  EXPECT_LE(bytes.size(), kLimitBytes);
  int calls = CountWholeCalls(bytes);
  EXPECT_GT(calls, 1000);
  EXPECT_LT(calls, 10000);
}

// A file system that fills up: lines that do not fit are dropped, never a
// fault for the writer; once space comes back the log goes on.
TEST_F(DiagnosticLog, FullDiskDropsLinesAndTheLogGoesOnWhenSpaceReturns) {
  const std::string small = directory_ + "/small";
  std::filesystem::create_directory(small);
  if (mount("tavrik-log-test", small.c_str(), "tmpfs", 0, "size=256k") != 0) {
    GTEST_SKIP() << "mounting a small tmpfs needs privileges";
  }
  const std::string filler = small + "/filler";
  std::ofstream(filler, std::ios::binary) << std::string(64 * 1024, 'f');
  LogStop();
  SetLogClock(FixedClock);
  nowMs = 0;
  LogStart((small + "/Tavrik.log").c_str());
  WriteCalls(10000);
  std::filesystem::remove(filler);
  nowMs = 1000;  // the next call line looks at the file again
  LogCallLine("after space returned");
  LogStop();
  std::ifstream in(small + "/Tavrik.log", std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  std::string text = s.str();
  const std::string last = "[00:00:01.000]\tafter space returned\n";
  ASSERT_GE(text.size(), last.size());
  EXPECT_EQ(text.substr(text.size() - last.size()), last);
  int calls = CountWholeCalls(text.substr(0, text.size() - last.size()));
  EXPECT_GT(calls, 1000);
  EXPECT_LT(calls, 10000);
  umount2(small.c_str(), MNT_DETACH);
}

TEST_F(DiagnosticLog, EmptyPathTurnsTheLogOffWithoutAFile) {
  LogStop();
  std::filesystem::remove(directory_ + "/Tavrik.log");
  LogStart("");
  EXPECT_TRUE(LogActive());
  LogCallLine("dropped");
  LogLine("dropped too");
  EXPECT_TRUE(std::filesystem::is_empty(directory_));
}

TEST_F(DiagnosticLog, OverlongLineIsCutNotOverflowed) {
  std::string name(5000, 'n');
  LogCallLine("TAVRIK_Sample_LoadFile(%s, %d, 0x%X)", name.c_str(), 0, 0);
  auto lines = CallLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(WithoutStamp(lines[0]).size(), kLineBytes - 1);
}

TEST_F(DiagnosticLog, LinesWhileStoppedAreDropped) {
  LogCallLine("kept");
  LogStop();
  LogCallLine("dropped");
  EXPECT_FALSE(LogActive());
  auto lines = CallLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(WithoutStamp(lines[0]), "kept");
}

}  // namespace
}  // namespace tavrik::log
