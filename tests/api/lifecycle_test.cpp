#include "api/lifecycle.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <tavrik/tavrik.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <new>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "library_fixture.h"
#include "engine/device_list.h"
#include "engine/engine_lifecycle.h"
#include "log/cp1251.h"
#include "log/diagnostic_log.h"
#include "platform/driver_registry.h"
#include "platform/clock.h"

namespace tavrik::api {
namespace {

using log::LogActive;
using testing::LibraryTest;
using testing::WithoutStamp;

// What every export's call frame does first: start the library when needed,
// then write the call line.
void Call(const char* line) {
  GlobalInit();
  log::LogCallLine(line);
}

using testing::PlainDevice;

int32_t DeviceCount() { return static_cast<int32_t>(engine::CurrentDeviceList()->size()); }

std::atomic<uint32_t> fakeNowMs{0};
uint32_t FakeClock() { return fakeNowMs.load(); }

class Lifecycle : public LibraryTest {};

TEST_F(Lifecycle, CallLineCarriesTimeSinceTheLogStarted) {
  // The clock wraps during the run: the difference is taken modulo 2^32.
  fakeNowMs = 0xFFFFF000u;
  platform::SetClockSourceForTests(FakeClock);
  UseDevices({PlainDevice("Card")});
  Call("first");
  fakeNowMs = 0xFFFFF000u + 3725004u;
  Call("TAVRIK_GetNumDevice()");
  auto lines = CallLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "[00:00:00.000]\tfirst");
  EXPECT_EQ(lines[1], "[01:02:05.004]\tTAVRIK_GetNumDevice()");
}

TEST_F(Lifecycle, RestartAfterTeardownEmptiesTheFileAndReportsDevicesAgain) {
  fakeNowMs = 5000;
  platform::SetClockSourceForTests(FakeClock);
  UseDevices({PlainDevice("First card")});
  Call("before teardown");
  ResetLibrary();
  EXPECT_FALSE(LogActive());
  UseDevices({PlainDevice("Second card")});
  Call("after teardown");
  std::string log = LogBytes();
  EXPECT_EQ(log.find("before teardown"), std::string::npos);
  EXPECT_EQ(log.find("First card"), std::string::npos);
  EXPECT_NE(log.find("Second card"), std::string::npos);
  ASSERT_EQ(CallLines().size(), 1u);
  EXPECT_EQ(CallLines()[0], "[00:00:00.000]\tafter teardown");
}

TEST_F(Lifecycle, ThreadsRacingIntoTheFirstCallInitialiseOnce) {
  UseDevices({PlainDevice("Only card")});
  std::vector<std::thread> threads;
  std::atomic<bool> go{false};
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&] {
      while (!go) std::this_thread::yield();
      Call("call");
    });
  }
  go = true;
  for (auto& thread : threads) thread.join();
  std::string log = LogBytes();
  EXPECT_EQ(log.find("Only card"), log.rfind("Only card"));
  EXPECT_EQ(CallLines().size(), 6u);
  EXPECT_EQ(DeviceCount(), 1);
}

// A driver that lists the devices of another in its own way and opens them
// as that one does.
class ListingDriver : public platform::DeviceDriver {
 public:
  explicit ListingDriver(std::shared_ptr<platform::DeviceDriver> real) : real_(std::move(real)) {}
  bool HasOutputDevices() override { return real_->HasOutputDevices(); }
  platform::DeviceResult Open(const std::optional<platform::Guid>& identifier, uint32_t window,
                              uint32_t cooperativeLevel, std::unique_ptr<platform::SoundDevice>* device) override {
    return real_->Open(identifier, window, cooperativeLevel, device);
  }

 protected:
  std::shared_ptr<platform::DeviceDriver> real_;
};

// A driver whose enumeration runs out of memory the first time it is asked,
// then lists one device.
class FailingOnceDriver final : public ListingDriver {
 public:
  using ListingDriver::ListingDriver;
  std::vector<platform::DeviceDescription> Enumerate() override {
    if (!failed_) {
      failed_ = true;
      throw std::bad_alloc();
    }
    return real_->Enumerate();
  }

 private:
  bool failed_ = false;
};

TEST_F(Lifecycle, AStepThatThrowsLeavesNothingHalfMadeAndTheNextCallStartsAgain) {
  UseDevices({PlainDevice("Card")});
  platform::InstallDriver(std::make_shared<FailingOnceDriver>(driver_));

  EXPECT_THROW(GlobalInit(), std::bad_alloc);
  EXPECT_FALSE(LogActive());
  EXPECT_EQ(DeviceCount(), 0);

  // The same thread, and then another, can start the library normally.
  Call("TAVRIK_GetNumDevice()");
  EXPECT_TRUE(LogActive());
  EXPECT_EQ(DeviceCount(), 1);
  ResetLibrary();
  std::thread([] { Call("TAVRIK_GetNumDevice()"); }).join();
  EXPECT_EQ(DeviceCount(), 1);
  EXPECT_NE(LogBytes().find("Card"), std::string::npos);
}

// A driver that takes a few milliseconds to list its devices, as a real probe
// of the hardware can: a start-up that logs while it lists leaves a window.
class SlowListingDriver final : public ListingDriver {
 public:
  using ListingDriver::ListingDriver;
  std::vector<platform::DeviceDescription> Enumerate() override {
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    return real_->Enumerate();
  }
};

// TAVRIK_Free does not wait for sound to settle: no engine is open here.
class LifecycleThreads : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    engine::SetCloseSettleLimitForTests(0);
  }
  void TearDown() override {
    engine::SetCloseSettleLimitForTests(UINT32_MAX);
    LibraryTest::TearDown();
  }
};

// Calls that began before a TAVRIK_Free (one waits on the engine lock the Free
// holds) finish after another thread has started the library again: their
// lines go after the new log's device report, never ahead of it.
TEST_F(LifecycleThreads, ANewLogAfterFreeStartsWithTheDeviceReport) {
  UseDevices({PlainDevice("Card")});
  platform::InstallDriver(std::make_shared<SlowListingDriver>(driver_));
  const std::string title = log::Utf8ToCp1251("[Устройство №0] Card");

  for (int round = 0; round < 40; ++round) {
    std::atomic<bool> stop{false};
    std::atomic<int> calls{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < 2; ++t) {
      callers.emplace_back([&] {
        while (!stop) {
          (void)TAVRIK_GetBufferSize();
          (void)TAVRIK_GetNumDevice();
          ++calls;
        }
      });
    }
    while (calls < 4) std::this_thread::yield();
    TAVRIK_Free();
    const int callsAtFree = calls;
    while (calls < callsAtFree + 4) std::this_thread::yield();
    stop = true;
    for (auto& caller : callers) caller.join();

    const std::vector<std::string> lines = LogLines();
    ASSERT_FALSE(lines.empty()) << "round " << round;
    ASSERT_EQ(lines[0], title) << "round " << round;
  }
}

// TAVRIK_LOG set for one test, and unset again afterwards.
class LogLocation : public LibraryTest {
 protected:
  void TearDown() override {
    LibraryTest::TearDown();
    unsetenv("TAVRIK_LOG");
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

TEST_F(LogLocation, VariableMovesTheLogToTheFileItNames) {
  std::string moved = directory_ + "/elsewhere.log";
  setenv("TAVRIK_LOG", moved.c_str(), 1);
  UseDevices({PlainDevice("Card")});
  Call("TAVRIK_GetNumDevice()");
  EXPECT_FALSE(std::filesystem::exists(directory_ + "/Tavrik.log"));
  std::string log = Read(moved);
  EXPECT_NE(log.find("Card"), std::string::npos);
  EXPECT_NE(log.find("]\tTAVRIK_GetNumDevice()\n"), std::string::npos);
}

TEST_F(LogLocation, OffWritesNoFileAnywhere) {
  setenv("TAVRIK_LOG", "off", 1);
  UseDevices({PlainDevice("Card")});
  Call("TAVRIK_GetNumDevice()");
  EXPECT_EQ(DeviceCount(), 1);
  EXPECT_TRUE(std::filesystem::is_empty(directory_));
  EXPECT_FALSE(std::filesystem::exists("off"));
}

// A log that cannot grow (here the process's file size limit, which would end
// a process that wrote past it) costs the exports nothing: they answer as
// always, and the process lives on.
TEST_F(LogLocation, FullLogLeavesExportsWorking) {
  constexpr rlim_t kLimitBytes = 2048;
  UseDevices({PlainDevice("Card")});
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    rlimit limit{kLimitBytes, kLimitBytes};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
    for (int i = 0; i < 2000; ++i) {
      if (TAVRIK_GetNumDevice() != 1 || TAVRIK_Channel_GetVolume(0x7F7F) >= 0) _exit(1);
    }
    TAVRIK_Free();
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // Whole lines, and nothing after them once freed.
  const std::string text = LogBytes();
  EXPECT_LE(text.size(), kLimitBytes);
  EXPECT_EQ(std::filesystem::file_size(directory_ + "/Tavrik.log"), text.size());
  EXPECT_NE(text.find("Card"), std::string::npos);
  EXPECT_TRUE(text.empty() || text.back() == '\n');
}

TEST_F(LogLocation, UnsetOrEmptyKeepsTheLogInTheCurrentDirectory) {
  for (const char* value : {static_cast<const char*>(nullptr), ""}) {
    if (value == nullptr) unsetenv("TAVRIK_LOG");
    else setenv("TAVRIK_LOG", value, 1);
    ResetLibrary();
    UseDevices({PlainDevice("Card")});
    Call("TAVRIK_GetNumDevice()");
    ASSERT_EQ(CallLines().size(), 1u) << (value ? "empty" : "unset");
    EXPECT_EQ(WithoutStamp(CallLines()[0]), "TAVRIK_GetNumDevice()");
  }
}

}  // namespace
}  // namespace tavrik::api
