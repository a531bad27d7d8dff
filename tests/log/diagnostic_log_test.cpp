#include "log/diagnostic_log.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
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
    std::ifstream in(directory_ + "/Tavrik.log", std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  std::string Bytes() const {
    std::ifstream in(directory_ + "/Tavrik.log", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string directory_;
};

uint32_t nowMs = 0;
uint32_t FixedClock() { return nowMs; }

std::string WithoutStamp(const std::string& line) {
  size_t tab = line.find("]\t");
  return line.rfind('[', 0) == 0 && tab != std::string::npos ? line.substr(tab + 2) : line;
}

TEST(LogStamp, SplitsElapsedMillisecondsIntoHoursMinutesSecondsMilliseconds) {
  EXPECT_EQ(FormatStamp(0), "[00:00:00.000]");
  EXPECT_EQ(FormatStamp(3600000 + 2 * 60000 + 5 * 1000 + 4), "[01:02:05.004]");
  EXPECT_EQ(FormatStamp(100u * 3600000u + 59999u), "[100:00:59.999]");  // hours do not wrap at 24
}

TEST_F(DiagnosticLog, LinesFromConcurrentThreadsNeverInterleave) {
  constexpr int kThreads = 8;
  constexpr int kLinesEach = 150;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kLinesEach; ++i) {
        LogCallLine("TAVRIK_Thread(%d, %d, %s)", t, i, "a fairly long argument to widen the window for a torn write");
        LogLine("\t\tresult = %d", t * 1000 + i);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  auto lines = CallLines();
  ASSERT_EQ(lines.size(), size_t{kThreads * kLinesEach * 2});
  // Every line is whole: a stamped header with its full argument list, or a result line.
  int headers = 0;
  for (const auto& line : lines) {
    std::string text = WithoutStamp(line);
    if (text != line) {
      ++headers;
      EXPECT_EQ(text.rfind("TAVRIK_Thread(", 0), 0u) << line;
      EXPECT_NE(text.find(", a fairly long argument to widen the window for a torn write)"), std::string::npos) << line;
      EXPECT_EQ(line.size(), line.find("]\t") + 2 + text.size());
    } else {
      EXPECT_EQ(line.rfind("\t\tresult = ", 0), 0u) << line;
      EXPECT_EQ(line.find("TAVRIK"), std::string::npos) << line;
    }
  }
  EXPECT_EQ(headers, kThreads * kLinesEach);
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
  EXPECT_EQ(Bytes(),
            "[01:02:05.004]\tTAVRIK_Channel_SetVolume(0x1F, 80)\n"
            "\t\tresult = 1\n"
            "\t\terror = TAVRIK_ERROR_INVALID_PARAM\n");
}

TEST_F(DiagnosticLog, StartEmptiesAFileThatHeldAnEarlierRun) {
  LogLine("from the earlier run");
  LogStop();
  LogStart((directory_ + "/Tavrik.log").c_str());
  LogLine("new");
  EXPECT_EQ(Bytes(), "new\n");
}

// The lines of a call are in the file the moment the call returns: a process
// killed right after them (no exit handlers, no flushing) has lost none.
TEST_F(DiagnosticLog, LinesSurviveAProcessKilledRightAfterTheCall) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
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
