#include "log/diagnostic_log.h"

#include <gtest/gtest.h>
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
  std::string directory_;
};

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
