#include "log/diagnostic_log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "library_fixture.h"
#include "log/device_list.h"
#include "platform/clock.h"

namespace tavrik::log {
namespace {

using testing::LibraryTest;
using testing::PlainDevice;

TEST(LogStamp, SplitsElapsedMillisecondsIntoHoursMinutesSecondsMilliseconds) {
  EXPECT_EQ(FormatStamp(0), "[00:00:00.000]");
  EXPECT_EQ(FormatStamp(3600000 + 2 * 60000 + 5 * 1000 + 4), "[01:02:05.004]");
  EXPECT_EQ(FormatStamp(100u * 3600000u + 59999u), "[100:00:59.999]");  // hours do not wrap at 24
}

std::atomic<uint32_t> fakeNowMs{0};
uint32_t FakeClock() { return fakeNowMs.load(); }

class DiagnosticLog : public LibraryTest {};

TEST_F(DiagnosticLog, CallLineCarriesTimeSinceTheLogStarted) {
  // The clock wraps during the run: the difference is taken modulo 2^32.
  fakeNowMs = 0xFFFFF000u;
  platform::SetClockSourceForTests(FakeClock);
  UseDevices({PlainDevice("Card")});
  LogCallLine("first");
  fakeNowMs = 0xFFFFF000u + 3725004u;
  LogCallLine("TAVRIK_GetNumDevice()");
  auto lines = CallLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "[00:00:00.000]\tfirst");
  EXPECT_EQ(lines[1], "[01:02:05.004]\tTAVRIK_GetNumDevice()");
}

TEST_F(DiagnosticLog, RestartAfterTeardownEmptiesTheFileAndReportsDevicesAgain) {
  fakeNowMs = 5000;
  platform::SetClockSourceForTests(FakeClock);
  UseDevices({PlainDevice("First card")});
  LogCallLine("before teardown");
  ResetLibrary();
  EXPECT_FALSE(LogActive());
  UseDevices({PlainDevice("Second card")});
  LogCallLine("after teardown");
  std::string log = LogBytes();
  EXPECT_EQ(log.find("before teardown"), std::string::npos);
  EXPECT_EQ(log.find("First card"), std::string::npos);
  EXPECT_NE(log.find("Second card"), std::string::npos);
  ASSERT_EQ(CallLines().size(), 1u);
  EXPECT_EQ(CallLines()[0], "[00:00:00.000]\tafter teardown");
}

TEST_F(DiagnosticLog, LinesFromConcurrentThreadsNeverInterleave) {
  UseDevices({PlainDevice("Card")});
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
    std::string text = testing::WithoutStamp(line);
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

TEST_F(DiagnosticLog, ThreadsRacingIntoTheFirstCallInitialiseOnce) {
  UseDevices({PlainDevice("Only card")});
  std::vector<std::thread> threads;
  std::atomic<bool> go{false};
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&] {
      while (!go) std::this_thread::yield();
      LogCallLine("call");
    });
  }
  go = true;
  for (auto& thread : threads) thread.join();
  std::string log = LogBytes();
  EXPECT_EQ(log.find("Only card"), log.rfind("Only card"));
  EXPECT_EQ(CallLines().size(), 6u);
  EXPECT_EQ(DeviceCount(), 1);
}

TEST_F(DiagnosticLog, OverlongLineIsCutNotOverflowed) {
  UseDevices({PlainDevice("Card")});
  std::string name(5000, 'n');
  LogCallLine("TAVRIK_Sample_LoadFile(%s, %d, 0x%X)", name.c_str(), 0, 0);
  auto lines = CallLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(testing::WithoutStamp(lines[0]).size(), kLineBytes - 1);
}

}  // namespace
}  // namespace tavrik::log
