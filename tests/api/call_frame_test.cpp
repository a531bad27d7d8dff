/*
 * Tests the error-name table and the frame every export runs in: the header and the result or
 * error lines it logs, how thrown exceptions turn into codes, and the engine lock it takes.
 * RunExport runs a lambda inside a frame under the given rules and returns what the lambda
 * returns. CallLines reads back the logged lines, and WithoutStamp strips the stamp from a header
 * line.
 */
#include "api/call_frame.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>

#include "api/error_names.h"
#include <tavrik/tavrik.h>
#include "engine/engine.h"
#include "library_fixture.h"

namespace tavrik::api {
namespace {

using testing::LibraryTest;
using testing::PlainDevice;
using testing::WithoutStamp;

// Named codes run from -1 to -28; zero, positive codes and anything below -28 have no name.
TEST(ErrorNames, TableRunsFromNoSoundToGetMixerParam) {
  EXPECT_STREQ(ErrorName(-1), "TAVRIK_ERROR_NO_SOUND");
  EXPECT_STREQ(ErrorName(-4), "TAVRIK_ERROR_INVALID_PARAM");
  EXPECT_STREQ(ErrorName(-12), "TAVRIK_ERROR_CHANNEL_NOT_FOUND");
  EXPECT_STREQ(ErrorName(-26), "TAVRIK_ERROR_SAMPLE_BAD");
  EXPECT_STREQ(ErrorName(-28), "TAVRIK_ERROR_GET_MIXER_PARAM");
  EXPECT_EQ(ErrorName(0), nullptr);
  EXPECT_EQ(ErrorName(-29), nullptr);
  EXPECT_EQ(ErrorName(1), nullptr);
}

// The header's own copy of the names, for callers, agrees with the library's.
TEST(ErrorNames, HeaderNamesEveryCodeAsTheLogDoesAndNeverGivesNull) {
  // The range reaches past both ends of the named codes, so the check covers the header's fallback
  // text as well as every named code.
  for (int code = -40; code <= 5; ++code) {
    const char* library = ErrorName(code);
    EXPECT_STREQ(TAVRIK_ErrorName(code), library != nullptr ? library : "TAVRIK_ERROR_?") << code;
  }
  EXPECT_STREQ(TAVRIK_ErrorName(TAVRIK_ERROR_SAMPLE_BAD), "TAVRIK_ERROR_SAMPLE_BAD");
  EXPECT_STREQ(TAVRIK_ErrorName(INT32_MIN), "TAVRIK_ERROR_?");
}

class CallFrameTest : public LibraryTest {};

TEST_F(CallFrameTest, WritesTheErrorLineInTheExportsStyle) {
  UseDevices({PlainDevice("Card")});
  const struct {
    FrameRules rules;
    const char* expected;
  } cases[] = {
      {kLocked, "\t\terror = TAVRIK_ERROR_SET_CHANNEL_PARAM"},
      {kUnlockedNoTabs, "error = TAVRIK_ERROR_SET_CHANNEL_PARAM"},
      {FrameRules{true, ErrorLine::ResultTabs}, "\t\tresult = TAVRIK_ERROR_SET_CHANNEL_PARAM"},
  };
  // Each rule set keeps the same code and changes only the error line: its tab prefix and whether
  // the word is error or result.
  for (const auto& c : cases) {
    int32_t result = RunExport(c.rules, [](CallFrame& frame) {
      frame.Header("TAVRIK_Test(0x%X)", 0x10203);
      return frame.Fail(TAVRIK_ERROR_SET_CHANNEL_PARAM);
    });
    EXPECT_EQ(result, TAVRIK_ERROR_SET_CHANNEL_PARAM);
    EXPECT_EQ(CallLines().back(), c.expected);
  }
  EXPECT_EQ(WithoutStamp(CallLines()[0]), "TAVRIK_Test(0x10203)");
}

TEST_F(CallFrameTest, ResultLinesForValuesAndHandles) {
  UseDevices({PlainDevice("Card")});
  EXPECT_EQ(RunExport(kLocked, [](CallFrame& frame) {
              frame.Header("TAVRIK_Channel_GetVolume(0x%X)", 1);
              return frame.Result(0);
            }),
            0);
  EXPECT_EQ(CallLines().back(), "\t\tresult = 0");
  EXPECT_EQ(RunExport(kLocked, [](CallFrame& frame) {
              frame.Header("TAVRIK_Sample_LoadFile(%s, %d, 0x%X)", "a.wav", 0, nullptr);
              // A handle result is logged in hex while Result logs in decimal, and both return the
              // value they are given.
              return frame.HandleResult(0x00010001);
            }),
            0x00010001);
  EXPECT_EQ(CallLines().back(), "\t\tresult = 0x10001");
}

TEST_F(CallFrameTest, NoDeviceIsVisibleToTheExport) {
  UseDevices({});
  int32_t result = RunExport(kLocked, [](CallFrame& frame) {
    frame.Header("TAVRIK_Channel_SetVolume(0x%X, %d)", 0, 50);
    if (!frame.HasDevice()) return frame.Fail(TAVRIK_ERROR_NO_SOUND);
    return frame.Done();
  });
  EXPECT_EQ(result, -1);
  auto lines = CallLines();
  // Exactly two lines, the header and the error: a failure before any work logs nothing else.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(WithoutStamp(lines[0]), "TAVRIK_Channel_SetVolume(0x0, 50)");
  EXPECT_EQ(lines[1], "\t\terror = TAVRIK_ERROR_NO_SOUND");
}

// A std::bad_alloc maps to TAVRIK_ERROR_MEMORY and any other exception maps to
// TAVRIK_ERROR_UNKNOWN; the second lambda logs no header. The async call at the end would block if
// a throw had left the lock held.
TEST_F(CallFrameTest, ExceptionsBecomeErrorCodesAndReleaseTheLock) {
  UseDevices({PlainDevice("Card")});
  EXPECT_EQ(RunExport(kLocked,
                      [](CallFrame& frame) -> int32_t {
                        frame.Header("TAVRIK_Init(0x%X)", nullptr);
                        throw std::bad_alloc();
                      }),
            TAVRIK_ERROR_MEMORY);
  EXPECT_EQ(CallLines().back(), "\t\terror = TAVRIK_ERROR_MEMORY");
  EXPECT_EQ(RunExport(kLocked, [](CallFrame&) -> int32_t { throw std::runtime_error("x"); }),
            TAVRIK_ERROR_UNKNOWN);
  // Another thread can take the lock again.
  auto other = std::async(std::launch::async, [] { return RunExport(kLocked, [](CallFrame& f) { return f.Done(7); }); });
  EXPECT_EQ(other.get(), 7);
}

TEST_F(CallFrameTest, EngineLockSerialisesCallersButNotTheUpdateThread) {
  UseDevices({PlainDevice("Card")});
  std::atomic<bool> insideUpdate{false};
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> holding;
  // A caller holds the engine lock...
  auto holder = std::async(std::launch::async, [&] {
    return RunExport(kLocked, [&](CallFrame& frame) {
      holding.set_value();
      released.wait();
      return frame.Done();
    });
  });
  // The second caller starts only once the holder is inside its frame, so it has to wait for the
  // lock.
  holding.get_future().wait();
  // ...a second caller waits for it...
  std::atomic<bool> secondDone{false};
  auto waiter = std::async(std::launch::async, [&] {
    int32_t r = RunExport(kLocked, [](CallFrame& frame) { return frame.Done(2); });
    secondDone = true;
    return r;
  });
  // The sleep gives the waiter time to reach the lock; finding it not yet done shows that it is
  // blocked behind the holder.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(secondDone);
  // ...while the thread registered as the update thread passes straight through
  // (its pass holds the lock already; here it stands in for a worker's call).
  std::thread update([&] {
    // Marking this thread as the engine's update thread lets its frame skip the lock the holder
    // still owns. Clearing the id afterwards puts later callers back on the locked path.
    engine::TheEngine().updateThread = std::this_thread::get_id();
    RunExport(kLocked, [&](CallFrame& frame) {
      insideUpdate = true;
      return frame.Done();
    });
    engine::TheEngine().updateThread = std::thread::id{};
  });
  update.join();
  EXPECT_TRUE(insideUpdate);
  release.set_value();
  // Done() with no value returns 1.
  EXPECT_EQ(holder.get(), 1);
  EXPECT_EQ(waiter.get(), 2);
}

}  // namespace
}  // namespace tavrik::api
