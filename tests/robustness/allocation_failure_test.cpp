// Fails the Nth allocation for every N along each load path (every format, in
// memory and in file mode) and along start-up, plays (2D, 3D, streamed) and
// the device rebuild; once through the caller's memory callbacks and once
// through the library's own C++ allocation. Every run must end with a clean
// result (a negative code, or a success as good as an undisturbed one), leave
// nothing open or half-made, and the same call must then work. Leaks show to
// LeakSanitizer, at the end of each test and at exit.
#include <fcntl.h>
#include <tavrik/tavrik.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "allocation_countdown.h"
#include "api/lifecycle.h"
#include "engine/engine_lifecycle.h"
#include "engine/engine.h"
#include "engine/update_thread.h"
#include "library_fixture.h"
#include "platform/clock.h"
#include "platform/driver_registry.h"
#include "platform/render_driver.h"
#include "sample/sample_store.h"
#include "sound_fixtures.h"
#include "source/io_callbacks.h"

namespace tavrik::testing {
namespace {

using test::AllFormatFixtures;
using test::SoundFixture;

// ---- Where the failure is injected ------------------------------------------

enum class Injection { MemoryCallbacks, CppHeap };

const char* NameOf(Injection injection) {
  return injection == Injection::MemoryCallbacks ? "memory callbacks" : "C++ heap";
}

// The caller's allocator: fails its Nth call while armed, and counts the
// blocks still out.
std::atomic<uint64_t> g_callbackCountdown{0};
std::atomic<bool> g_callbackFailed{false};
std::atomic<int64_t> g_callbackBlocksOut{0};

void* CountingMemAlloc(uint32_t byteCount) {
  uint64_t left = g_callbackCountdown.load();
  if (left != 0) {
    g_callbackCountdown.store(left - 1);
    if (left == 1) {
      g_callbackFailed = true;
      return nullptr;
    }
  }
  if (byteCount == 0) return nullptr;
  void* block = std::calloc(byteCount, 1);
  if (block != nullptr) ++g_callbackBlocksOut;
  return block;
}

void CountingMemFree(void* block) {
  if (block == nullptr) return;
  --g_callbackBlocksOut;
  std::free(block);
}

// The caller's files: the defaults, counting the files still open.
std::atomic<int64_t> g_filesOpen{0};

intptr_t CountingFileOpen(const char* fileName) {
  const intptr_t handle = source::DefaultCallbacks().FileOpen(fileName);
  if (handle != source::kNoFileHandle) ++g_filesOpen;
  return handle;
}
int32_t CountingFileSeek(intptr_t handle, int32_t offset, int32_t origin) {
  return source::DefaultCallbacks().FileSeek(handle, offset, origin);
}
uint32_t CountingFileRead(intptr_t handle, void* buffer, uint32_t byteCount) {
  return source::DefaultCallbacks().FileRead(handle, buffer, byteCount);
}
void CountingFileClose(intptr_t handle) {
  --g_filesOpen;
  source::DefaultCallbacks().FileClose(handle);
}

void Arm(Injection injection, uint64_t allocationNumber) {
  if (injection == Injection::CppHeap) {
    test::ArmAllocationFailure(allocationNumber);
  } else {
    g_callbackFailed = false;
    g_callbackCountdown = allocationNumber;
  }
}

// True when the armed allocation was reached.
bool Disarm(Injection injection) {
  if (injection == Injection::CppHeap) return test::DisarmAllocationFailure();
  g_callbackCountdown = 0;
  return g_callbackFailed.exchange(false);
}

// ---- The table ----------------------------------------------------------------

struct TableRow {
  std::string path;
  uint64_t allocations = 0;  // N values that hit an allocation
  bool clean = true;
};

std::vector<TableRow>& Table() {
  static auto* rows = new std::vector<TableRow>;
  return *rows;
}

// Prints the table when the program ends its tests.
class TablePrinter : public ::testing::Environment {
 public:
  void TearDown() override {
    std::printf("\nAllocation-failure table (every N from 1 until a run completes without the failure)\n");
    std::printf("%-72s %8s  %s\n", "path", "N tried", "all clean");
    for (const TableRow& row : Table()) {
      std::printf("%-72s %8llu  %s\n", row.path.c_str(), static_cast<unsigned long long>(row.allocations),
                  row.clean ? "yes" : "NO");
    }
  }
};
[[maybe_unused]] const auto* const kTablePrinter = ::testing::AddGlobalTestEnvironment(new TablePrinter);

// ---- The fixture ------------------------------------------------------------------

bool IsCleanFailure(int32_t result, const std::set<int32_t>& allowed) { return result < 0 && allowed.count(result); }

class AllocationFailureTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    render_ = std::make_shared<platform::RenderDriver>();
    platform::InstallDriver(render_);
    InstallCountingCallbacks();
  }

  void TearDown() override {
    Disarm(Injection::CppHeap);
    Disarm(Injection::MemoryCallbacks);
    LibraryTest::TearDown();
    EXPECT_EQ(g_filesOpen.load(), 0) << "files left open";
    EXPECT_EQ(g_callbackBlocksOut.load(), 0) << "blocks of the caller's allocator not given back";
#if defined(__SANITIZE_ADDRESS__)
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "leaks (see the report above)";
#endif
  }

  // TAVRIK_Free puts the defaults back; every period of use starts with ours.
  static void InstallCountingCallbacks() {
    ASSERT_EQ(TAVRIK_SetFileCallbacks(CountingFileOpen, CountingFileSeek, CountingFileRead, CountingFileClose), 1);
    ASSERT_EQ(TAVRIK_SetMemoryCallbacks(CountingMemAlloc, CountingMemFree), 1);
  }

  // What TAVRIK_Free does, without its half-second wait for the voices to
  // fall silent: the engine closes and the period of use ends.
  static void EndPeriodOfUse() {
    {
      std::lock_guard lock(engine::EngineMutex());
      engine::CloseEngine(engine::TheEngine(), 0);
    }
    api::LibraryTeardown();
  }

  // Runs attempt with the Nth allocation failing, for N = 1, 2, ... until a
  // run no longer reaches the failing allocation; check judges each run
  // (given its result and whether the failure was hit) and must leave the
  // library ready for the next. Stops at the first run judged unclean.
  // prepare, when given, runs before each arming and is not counted.
  void FailEachAllocation(const std::string& path, Injection injection, const std::function<int32_t()>& attempt,
                          const std::function<void(int32_t result, bool hit)>& check,
                          const std::function<void()>& prepare = {}) {
    TableRow row{path + " [" + NameOf(injection) + "]"};
    for (uint64_t n = 1;; ++n) {
      if (prepare) prepare();
      Arm(injection, n);
      const int32_t result = attempt();
      const bool hit = Disarm(injection);
      {
        SCOPED_TRACE(row.path + ", allocation " + std::to_string(n) + (hit ? " failed" : " not reached") +
                     ", result " + std::to_string(result));
        check(result, hit);
      }
      if (HasFailure()) {
        row.clean = false;
        break;
      }
      if (!hit) break;
      row.allocations = n;
    }
    Table().push_back(row);
  }

  std::shared_ptr<platform::RenderDriver> render_;
};

// ---- Loads --------------------------------------------------------------------

// The whole sound as the library decodes it, stereo, 16-bit frames or bytes.
std::vector<uint8_t> DecodeAll(int32_t handle) {
  const std::shared_ptr<source::SoundObject> sound = sample::Find(static_cast<uint32_t>(handle));
  if (sound == nullptr) return {};
  std::vector<uint8_t> bytes(static_cast<size_t>(sound->GetStereoBytes()) + 64);
  const uint32_t frames = sound->ReadStereo(bytes.data(), 0, sound->GetLength());
  bytes.resize(std::min<size_t>(bytes.size(), static_cast<size_t>(frames) * sound->GetFormat()->nBlockAlign * 2));
  return bytes;
}

struct LoadCase {
  SoundFixture fixture;
  int32_t memoryFlag;
  Injection injection;
};

std::string ModeName(int32_t memoryFlag) { return memoryFlag != 0 ? "memory" : "file"; }

class LoadAllocationTest : public AllocationFailureTest, public ::testing::WithParamInterface<Injection> {};

TEST_P(LoadAllocationTest, EveryFormatInBothModes) {
  const Injection injection = GetParam();
  for (const SoundFixture& fixture : AllFormatFixtures()) {
    for (const int32_t memoryFlag : {1, 0}) {
      const std::string path = "load " + fixture.label + ", " + ModeName(memoryFlag) + " mode";
      SCOPED_TRACE(path);
      // What an undisturbed load gives.
      const int32_t reference = TAVRIK_Sample_LoadFile(fixture.path.c_str(), memoryFlag, nullptr);
      ASSERT_GT(reference, 0);
      const int32_t referenceLength = TAVRIK_Sample_GetFileLength(reference);
      ASSERT_GT(referenceLength, 0);
      const std::vector<uint8_t> referenceBytes = DecodeAll(reference);
      ASSERT_FALSE(referenceBytes.empty());
      ASSERT_EQ(TAVRIK_Sample_Unload(reference), 1);
      const int32_t entriesBefore = sample::GetSampleCount();

      // A load that succeeds must be the same sound; then it goes again.
      auto expectWhole = [&](int32_t handle) {
        EXPECT_EQ(TAVRIK_Sample_GetFileLength(handle), referenceLength);
        EXPECT_TRUE(DecodeAll(handle) == referenceBytes) << "decoded differently";
        EXPECT_EQ(TAVRIK_Sample_Unload(handle), 1);
      };
      FailEachAllocation(
          path, injection, [&] { return TAVRIK_Sample_LoadFile(fixture.path.c_str(), memoryFlag, nullptr); },
          [&](int32_t result, bool hit) {
            if (result > 0) {
              expectWhole(result);
            } else {
              EXPECT_TRUE(hit) << "failed without a failing allocation";
              EXPECT_TRUE(IsCleanFailure(result, {TAVRIK_ERROR_SAMPLE_BAD, TAVRIK_ERROR_MEMORY}));
            }
            // Nothing of the failed or unloaded sound is left behind.
            EXPECT_EQ(g_filesOpen.load(), 0) << "files left open";
            EXPECT_EQ(g_callbackBlocksOut.load(), 0) << "blocks of the caller's allocator left out";
            EXPECT_LE(sample::GetSampleCount(), entriesBefore) << "the store grew";
            // The next call works.
            const int32_t again = TAVRIK_Sample_LoadFile(fixture.path.c_str(), memoryFlag, nullptr);
            ASSERT_GT(again, 0);
            expectWhole(again);
          });
      if (HasFailure()) return;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Injections, LoadAllocationTest,
                         ::testing::Values(Injection::MemoryCallbacks, Injection::CppHeap),
                         [](const auto& info) { return info.param == Injection::CppHeap ? "CppHeap" : "MemoryCallbacks"; });

// ---- The engine ------------------------------------------------------------------

// The engine as a failed start must leave it: no device, thread or table.
void ExpectEngineClosed() {
  std::lock_guard lock(engine::EngineMutex());
  const engine::Engine& e = engine::TheEngine();
  EXPECT_FALSE(e.started);
  EXPECT_FALSE(e.HasDevice());
  EXPECT_EQ(e.output.primary, nullptr);
  EXPECT_EQ(e.output.listener, nullptr);
  EXPECT_EQ(e.updater, nullptr);
  EXPECT_TRUE(e.channels.empty());
}

void ExpectEngineOpen(int32_t channelCount) {
  std::lock_guard lock(engine::EngineMutex());
  const engine::Engine& e = engine::TheEngine();
  EXPECT_TRUE(e.started);
  EXPECT_TRUE(e.HasDevice());
  EXPECT_NE(e.output.primary, nullptr);
  EXPECT_NE(e.output.listener, nullptr);
  EXPECT_NE(e.updater, nullptr);
  EXPECT_EQ(e.ChannelCount(), channelCount);
}

// A device is opened whole or not at all, and a voice that plays, waits or is
// prepared has its buffer (with its 3D interface when it is a 3D voice).
// After a failed rebuild, voices may be left with no buffer at all, for the
// update thread to let go; never with part of one.
void ExpectEngineConsistent(bool afterFailedRebuild = false) {
  std::lock_guard lock(engine::EngineMutex());
  const engine::Engine& e = engine::TheEngine();
  if (e.HasDevice()) {
    EXPECT_NE(e.output.primary, nullptr);
    EXPECT_NE(e.output.listener, nullptr);
  } else {
    EXPECT_EQ(e.output.primary, nullptr);
    EXPECT_EQ(e.output.listener, nullptr);
  }
  for (const engine::Channel& channel : e.channels) {
    const uint32_t state = channel.State();
    if (state != engine::status::kPlaying && state != engine::status::kPaused &&
        state != engine::status::kPrepared) {
      continue;
    }
    if (channel.buffer == nullptr) {
      EXPECT_TRUE(afterFailedRebuild || !e.HasDevice()) << "a live voice without a buffer";
      EXPECT_EQ(channel.buffer3D, nullptr) << "a voice with half its buffers";
    } else if (channel.Is3D()) {
      EXPECT_NE(channel.buffer3D, nullptr) << "a 3D voice without its 3D interface";
    }
  }
}

int32_t BusySlots() {
  std::lock_guard lock(engine::EngineMutex());
  int32_t busy = 0;
  for (const engine::Channel& channel : engine::TheEngine().channels) busy += channel.IsFree() ? 0 : 1;
  return busy;
}

ChannelsInfo Voices() {
  ChannelsInfo info{};
  EXPECT_EQ(TAVRIK_GetChannelsInfo(&info), 1);
  return info;
}

int32_t LiveVoices(const ChannelsInfo& i) {
  return i.Play + i.Pause + i.Prepare + i.Play3D + i.Pause3D + i.Prepare3D;
}

constexpr int32_t kChannelCount = 8;

InitParams Params() {
  InitParams params{};
  params.Channels = kChannelCount;
  params.BufferSize = 100;
  return params;
}

const std::set<int32_t> kInitFailures = {TAVRIK_ERROR_MEMORY, TAVRIK_ERROR_CREATE_DIRECT_SOUND,
                                         TAVRIK_ERROR_SET_LISTENER_PARAM, TAVRIK_ERROR_CREATE_THREAD};

class EngineAllocationTest : public AllocationFailureTest, public ::testing::WithParamInterface<Injection> {};

// The first call of the process runs the one-time initialisation inside
// TAVRIK_Init; a later start finds it done.
TEST_P(EngineAllocationTest, InitFirstCallAndLater) {
  const Injection injection = GetParam();
  const InitParams params = Params();
  for (const bool firstCall : {true, false}) {
    // The state each attempt starts from (the check puts it back): a fresh
    // period of use, or one whose initialisation has run.
    EndPeriodOfUse();
    if (!firstCall) TAVRIK_GetNumDevice();
    FailEachAllocation(
        firstCall ? "init, first call of the process" : "init, library already initialised", injection,
        [&]() -> int32_t {
          return TAVRIK_Init(&params);
        },
        [&](int32_t result, bool hit) {
          if (result == 1) {
            ExpectEngineOpen(kChannelCount);
          } else {
            EXPECT_TRUE(hit) << "failed without a failing allocation";
            EXPECT_TRUE(IsCleanFailure(result, kInitFailures));
            ExpectEngineClosed();
          }
          EndPeriodOfUse();
          if (!firstCall) TAVRIK_GetNumDevice();
          EXPECT_EQ(TAVRIK_Init(&params), 1);
          ExpectEngineOpen(kChannelCount);
          EndPeriodOfUse();
          if (!firstCall) TAVRIK_GetNumDevice();
        });
    if (HasFailure()) return;
  }
}

const std::set<int32_t> kPlayFailures = {TAVRIK_ERROR_MEMORY, TAVRIK_ERROR_CREATE_CHANNEL,
                                         TAVRIK_ERROR_SET_CHANNEL_PARAM};

TEST_P(EngineAllocationTest, PlaysAndDeviceRebuild) {
  const Injection injection = GetParam();
  const InitParams params = Params();
  ASSERT_EQ(TAVRIK_Init(&params), 1);
  const int32_t shortSound = TAVRIK_Sample_LoadFile(test::ShortWave().c_str(), 1, nullptr);
  const int32_t longSound = TAVRIK_Sample_LoadFile(test::LongWave().c_str(), 0, nullptr);
  ASSERT_GT(shortSound, 0);
  ASSERT_GT(longSound, 0);
  const Vector3 position{1.0f, 0.0f, 2.0f};
  const Vector3 velocity{0.0f, 0.0f, 1.0f};

  struct PlayPath {
    const char* name;
    std::function<int32_t()> play;
  };
  const std::vector<PlayPath> plays = {
      {"play 2D, static buffer", [&] { return TAVRIK_Sample_PlayEx(shortSound, 0, 0, 1, 0, 100, 0, 50); }},
      {"play 2D, streamed from a file",
       [&] { return TAVRIK_Sample_PlayEx(longSound, 1, 0, 1, 0, 100, 0, 50); }},
      {"play 3D, static buffer",
       [&] { return TAVRIK_Sample_Play3DEx(shortSound, 0, 0, 1, &position, &velocity, 0, 100, 0, 1.0f, 100.0f); }},
      {"play 3D, streamed from a file",
       [&] { return TAVRIK_Sample_Play3DEx(longSound, 1, 0, 1, &position, &velocity, 0, 100, 0, 1.0f, 100.0f); }},
      {"play 2D, prepared (not started)",
       [&] { return TAVRIK_Sample_PlayEx(longSound, 0, 0, 0, 0, 100, 0, 50); }},
  };
  for (const PlayPath& path : plays) {
    ASSERT_EQ(TAVRIK_Stop(), 1);
    FailEachAllocation(path.name, injection, path.play, [&](int32_t result, bool hit) {
      if (result > 0) {
        EXPECT_GE(TAVRIK_Channel_Status(result), 1);
      } else {
        EXPECT_TRUE(hit) << "failed without a failing allocation";
        EXPECT_TRUE(IsCleanFailure(result, kPlayFailures));
        EXPECT_EQ(LiveVoices(Voices()), 0) << "a failed play left a voice";
      }
      ExpectEngineConsistent();
      EXPECT_EQ(TAVRIK_Stop(), 1);
      const int32_t again = path.play();
      EXPECT_GT(again, 0);
      EXPECT_GE(TAVRIK_Channel_Status(again), 1);
      EXPECT_EQ(TAVRIK_Stop(), 1);
    });
    if (HasFailure()) return;
  }

  // The rebuild carries a 2D and a 3D voice over to the device it opens.
  TableRow row{std::string("device rebuild (TAVRIK_SetDevice) with 2D and 3D voices [") + NameOf(injection) + "]"};
  for (uint64_t n = 1;; ++n) {
    ASSERT_EQ(TAVRIK_Stop(), 1);
    // The update thread frees the stopped voices; each rebuild then carries
    // exactly the two below, and makes the same allocations.
    for (int wait = 0; wait < 200 && BusySlots() != 0; ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(BusySlots(), 0);
    const int32_t voice2D = TAVRIK_Sample_PlayEx(longSound, 1, 0, 1, 0, 100, 0, 50);
    const int32_t voice3D = TAVRIK_Sample_Play3DEx(longSound, 1, 0, 1, &position, &velocity, 0, 100, 0, 1.0f, 100.0f);
    ASSERT_GT(voice2D, 0);
    ASSERT_GT(voice3D, 0);
    Arm(injection, n);
    const int32_t result = TAVRIK_SetDevice(0);
    const bool hit = Disarm(injection);
    SCOPED_TRACE("rebuild, allocation " + std::to_string(n) + (hit ? " failed" : " not reached"));
    if (hit) {
      // A voice the failure left without its buffer makes the rebuild report
      // that a voice could not be made again.
      EXPECT_TRUE(result == 1 || result == TAVRIK_ERROR_MEMORY || result == TAVRIK_ERROR_CREATE_CHANNEL) << result;
    } else {
      EXPECT_EQ(result, 1);
    }
    // A rebuild that fails reports success all the same; its voices may be
    // left without buffers.
    ExpectEngineConsistent(hit);
    // The next rebuild works and brings every voice still held back to life.
    EXPECT_EQ(TAVRIK_SetDevice(0), 1);
    {
      std::lock_guard lock(engine::EngineMutex());
      EXPECT_TRUE(engine::TheEngine().HasDevice());
    }
    ExpectEngineConsistent();
    for (const int32_t voice : {voice2D, voice3D}) {
      const int32_t status = TAVRIK_Channel_Status(voice);
      EXPECT_TRUE(status == 1 || status == 0 || status == TAVRIK_ERROR_CHANNEL_NOT_FOUND) << status;
    }
    const int32_t fresh = TAVRIK_Sample_PlayEx(shortSound, 0, 0, 1, 0, 100, 0, 50);
    EXPECT_GT(fresh, 0);
    if (HasFailure()) {
      row.clean = false;
      break;
    }
    if (!hit) break;
    row.allocations = n;
  }
  Table().push_back(row);
}

// The update pass runs on the library's own thread, where nothing can catch
// what it throws: a pass that meets a failed allocation (in a refill, a
// worker's call, a log line) must end cleanly. Here the pass runs on the
// test's thread, where the countdown reaches it.
std::atomic<uint32_t> g_passClockMilliseconds{1000};
uint32_t PassClock() { return g_passClockMilliseconds.load(); }

int32_t SteeringWorker(int32_t channel, int32_t) {
  (void)TAVRIK_Channel_SetVolume(channel, 50);
  (void)TAVRIK_Channel_GetPlayPosition(channel);
  return 1;
}

int32_t MovingListenerWorker(int32_t) {
  const Vector3 position{1.0f, 0.0f, 0.0f};
  (void)TAVRIK_Listener_SetPosition(&position);
  return 1;
}

TEST_P(EngineAllocationTest, UpdatePassWithStreamsAndWorkers) {
  const Injection injection = GetParam();
  engine::SetUpdateThreadModeForTests(engine::UpdateThreadMode::Manual);
  platform::SetClockSourceForTests(&PassClock);
  InitParams params = Params();
  params.BufferSize = 20;  // short halves: every pass refills
  ASSERT_EQ(TAVRIK_Init(&params), 1);
  const int32_t longSound = TAVRIK_Sample_LoadFile(test::LongWave().c_str(), 0, nullptr);
  ASSERT_GT(longSound, 0);
  const Vector3 position{1.0f, 0.0f, 2.0f};
  const int32_t voice2D = TAVRIK_Sample_PlayEx(longSound, 1, 0, 1, 0, 100, 0, 50);
  const int32_t voice3D = TAVRIK_Sample_Play3DEx(longSound, 1, 0, 1, &position, nullptr, 0, 100, 0, 1.0f, 100.0f);
  ASSERT_GT(voice2D, 0);
  ASSERT_GT(voice3D, 0);
  ASSERT_EQ(TAVRIK_Channel_SetWorker(voice2D, SteeringWorker, 0, 1), 1);
  ASSERT_EQ(TAVRIK_Channel_SetWorker(voice3D, SteeringWorker, 0, 1), 1);
  ASSERT_EQ(TAVRIK_Listener_SetWorker(MovingListenerWorker, 0, 1), 1);

  FailEachAllocation(
      "update pass: 2D and 3D streams refilled, voice and listener workers", injection,
      [&] {
        try {
          engine::RunUpdatePassForTests();
        } catch (...) {
          return -1;
        }
        return 1;
      },
      [&](int32_t result, bool) {
        EXPECT_EQ(result, 1) << "the pass let an exception out: on the update thread that ends the program";
        // Whatever the pass left undone, the voices play on.
        EXPECT_EQ(TAVRIK_Channel_Status(voice2D), 1);
        EXPECT_EQ(TAVRIK_Channel_Status(voice3D), 1);
        ExpectEngineConsistent();
      },
      [&] {
        // The device plays on, and the workers' intervals pass.
        render_->Render(441);
        g_passClockMilliseconds += 10;
      });
}

INSTANTIATE_TEST_SUITE_P(Injections, EngineAllocationTest,
                         ::testing::Values(Injection::MemoryCallbacks, Injection::CppHeap),
                         [](const auto& info) { return info.param == Injection::CppHeap ? "CppHeap" : "MemoryCallbacks"; });

}  // namespace
}  // namespace tavrik::testing
