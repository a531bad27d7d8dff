// The engine control exports: TAVRIK_Init's settings, log lines and failure
// paths, the device and global settings, and the reports.
#include <gtest/gtest.h>
#include <tavrik/tavrik.h>

#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

#include "../source/wave_bytes.h"
#include "api/init_params.h"
#include "engine/channel_table.h"
#include "engine/engine.h"
#include "engine/update_thread.h"
#include "library_fixture.h"
#include "platform/render_driver.h"
#include "platform/driver_registry.h"

namespace tavrik {
namespace {

using namespace tavrik::platform;
using testing::LibraryTest;
using testing::PlainDevice;
using testing::WithoutStamp;

// Adds a default of manual update-thread mode and a way to pick out the log lines of the latest
// TAVRIK_Init call.
class EngineExports : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    // Set after the base SetUp so it holds for every test; EngineThreads sets the Real mode after
    // this one.
    engine::SetUpdateThreadModeForTests(engine::UpdateThreadMode::Manual);
  }
  // Tests read and write the engine's fields directly through this reference, taking EngineMutex
  // where another thread could touch them.
  static engine::Engine& E() { return engine::TheEngine(); }
  // The lines after the last "TAVRIK_Init(" header, the header included.
  std::vector<std::string> InitLines() {
    // rfind with position 0 is a prefix test, and the loop keeps the last match. With lines {x,
    // "<stamp>TAVRIK_Init(0x0)", a, b} the result is {"TAVRIK_Init(0x0)", a, b}. With no match,
    // first stays at size() and the result is empty.
    std::vector<std::string> lines = CallLines();
    size_t first = lines.size();
    for (size_t i = 0; i < lines.size(); ++i)
      if (WithoutStamp(lines[i]).rfind("TAVRIK_Init(", 0) == 0) first = i;
    std::vector<std::string> out;
    for (size_t i = first; i < lines.size(); ++i) out.push_back(i == first ? WithoutStamp(lines[i]) : lines[i]);
    return out;
  }
};

TEST_F(EngineExports, InitWithoutParamsOpensTheFirstDeviceWithTheDefaultsAndLogsThem) {
  ScriptedDriver& driver = UseDevices({PlainDevice("Card")});
  ASSERT_EQ(TAVRIK_Init(nullptr), 1);
  // Each default is logged as an [out] line; the null params pointer appears as 0x0 in the header.
  const std::vector<std::string> expected = {
      "TAVRIK_Init(0x0)",
      "\t\t[out]Window                   = 0x0",
      "\t\t[out]Device                   = 0",
      "\t\t[out]SampleRate               = 44100",
      "\t\t[out]BitPerSample             = 16",
      "\t\t[out]Channels                 = 16",
      "\t\t[out]UseAlg                   = 0",
      "\t\t[out]BufferSize               = 200",
      "\t\t[out]ListenerMode             = 0",
      "\t\t[out]DistanceFactor           = 1.000000",
      "\t\t[out]RolloffFactor            = 1.000000",
      "\t\t[out]DopplerFactor            = 1.000000",
      "\t\t[out]UseHW2D                  = 0",
      "\t\t[out]UseHW3D                  = 0",
  };
  EXPECT_EQ(InitLines(), expected);
  EXPECT_EQ(driver.Device(0).openCount, 1);
  EXPECT_EQ(E().ChannelCount(), 16);
  EXPECT_NE(E().window, 0u) << "the hidden window stands in";
}

TEST_F(EngineExports, OutOfRangeInitParamsAreNormalised) {
  const float nan = std::nanf("");
  struct Case {
    InitParams given;
    InitParams expected;
  };
  // Each row is given and then expected. The first row clamps large values (96000 to 48000, 1000
  // to 256, 9000 to 5000) and replaces the NaN with 1.0. The second fills zeros with defaults
  // (rate 44100, buffer 200, Doppler 1.0). The third is already in range and comes back unchanged.
  const Case cases[] = {
      {{7, 2, 96000, 24, 1000, 5, -1, 7, 9000, 2, 25.0f, nan, -3.0f},
       {7, 0, 48000, 16, 256, 1, 1, 0, 5000, 0, 10.0f, 1.0f, 1.0f}},
      {{0, -1, 0, 8, 0, 1, 0, -1, 0, 1, 0.5f, 10.0f, 0.0f}, {0, 0, 44100, 8, 16, 1, 0, 0, 200, 1, 0.5f, 10.0f, 1.0f}},
      {{0, 1, 22050, 16, 1, 0, 1, 3, 1, 0, 1.5f, 2.0f, 3.0f}, {0, 1, 22050, 16, 1, 0, 1, 3, 1, 0, 1.5f, 2.0f, 3.0f}},
      // No device plays below 100 Hz.
      {{0, 0, 99, 16, 16, 0, 0, 0, 200, 0, 1.0f, 1.0f, 1.0f}, {0, 0, 44100, 16, 16, 0, 0, 0, 200, 0, 1.0f, 1.0f, 1.0f}},
      {{0, 0, 100, 16, 16, 0, 0, 0, 200, 0, 1.0f, 1.0f, 1.0f}, {0, 0, 100, 16, 16, 0, 0, 0, 200, 0, 1.0f, 1.0f, 1.0f}},
  };
  for (const Case& c : cases) {
    // The 2 is the number of devices, so Device 2 is one past the end and falls back to 0, as the
    // last check shows.
    const InitParams p = api::NormaliseInitParams(&c.given, 2);
    // memcmp compares every field of the record in one step, the float fields included.
    EXPECT_EQ(std::memcmp(&p, &c.expected, sizeof p), 0) << "Channels " << c.given.Channels;
  }
  InitParams deviceAtCount{};
  deviceAtCount.Device = 2;
  EXPECT_EQ(api::NormaliseInitParams(&deviceAtCount, 2).Device, 0);
}

TEST_F(EngineExports, EveryRateTheHeaderAllowsStartsTheEngine) {
  UseDevices({PlainDevice("Card")});
  // Rates 1 and 99 are normalised to 44100 before the device is opened, so all four start the
  // engine. TAVRIK_Free after each start makes the next Init a fresh one.
  for (const int32_t rate : {1, 99, 100, 48000}) {
    InitParams params{};
    params.SampleRate = rate;
    EXPECT_EQ(TAVRIK_Init(&params), 1) << rate;
    TAVRIK_Free();
  }
}

TEST_F(EngineExports, EveryFailedStartLeavesNoDeviceThreadOrChannelTable) {
  struct Case {
    const char* what;
    ScriptedOp refused;
    bool refuseThread;
    int32_t expected;
  };
  const Case cases[] = {
      {"device open", ScriptedOp::Open, false, TAVRIK_ERROR_CREATE_DIRECT_SOUND},
      {"primary buffer", ScriptedOp::CreatePrimaryBuffer, false, TAVRIK_ERROR_CREATE_DIRECT_SOUND},
      {"listener", ScriptedOp::ListenerSet, false, TAVRIK_ERROR_SET_LISTENER_PARAM},
      {"thread", ScriptedOp::GetCaps, true, TAVRIK_ERROR_CREATE_THREAD},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedDeviceSpec spec = PlainDevice("Card");
    ScriptedDriver& driver = UseDevices({spec});
    (void)TAVRIK_GetNumDevice();  // the device list is built before the refusal
    {
      // The refused set lives in the scripted device's spec and is guarded by its mutex.
      std::lock_guard lock(driver.Device(0).mutex);
      driver.Device(0).spec.refused.insert(c.refused);
    }
    // The Refused mode makes starting the update thread fail, so the thread case reaches the last
    // step of the start.
    engine::SetUpdateThreadModeForTests(c.refuseThread ? engine::UpdateThreadMode::Refused
                                                       : engine::UpdateThreadMode::Manual);
    InitParams params{};
    // A buffer size that is not the default, so the check below can show that the settings outlive
    // the failed start.
    params.BufferSize = 300;
    EXPECT_EQ(TAVRIK_Init(&params), c.expected);
    // openCount is the number of opens not yet closed. A device opened before the refusal must
    // have been closed again.
    EXPECT_EQ(driver.Device(0).openCount, 0);
    EXPECT_FALSE(E().HasDevice());
    EXPECT_FALSE(E().updater);
    EXPECT_EQ(E().ChannelCount(), 0);
    EXPECT_EQ(E().bufferSizeMilliseconds, 300) << "the settings remain";
    EXPECT_EQ(InitLines().back(), std::string("\t\terror = ") +
                                      (c.expected == TAVRIK_ERROR_CREATE_DIRECT_SOUND ? "TAVRIK_ERROR_CREATE_DIRECT_SOUND"
                                       : c.expected == TAVRIK_ERROR_SET_LISTENER_PARAM ? "TAVRIK_ERROR_SET_LISTENER_PARAM"
                                                                                       : "TAVRIK_ERROR_CREATE_THREAD"));
    // Returns the library to its unopened state so that the next case starts from nothing.
    ResetLibrary();
  }
}

TEST_F(EngineExports, AMissingEaxListenerDoesNotStopTheStart) {
  ScriptedDeviceSpec spec = PlainDevice("Card");
  spec.eax = {false, true, true, false};
  ScriptedDriver& driver = UseDevices({spec});
  (void)TAVRIK_GetNumDevice();  // the probes see the card's EAX support
  {
    std::lock_guard lock(driver.Device(0).mutex);
    // Refused after the probes have run. The version found by the probes (2) stays, but no
    // listener effect buffer is made, and Init still returns 1.
    driver.Device(0).spec.refused.insert(ScriptedOp::QueryPropertySet);
  }
  ASSERT_EQ(TAVRIK_Init(nullptr), 1);
  EXPECT_EQ(TAVRIK_GetEAXVersion(), 2);
  EXPECT_FALSE(E().listenerEffectBuffer);
}

TEST_F(EngineExports, WithoutAnyDeviceInitWritesOnlyItsErrorLine) {
  UseDevices({}, false);
  EXPECT_EQ(TAVRIK_Init(nullptr), TAVRIK_ERROR_NO_SOUND);
  const std::vector<std::string> lines = LogLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "\t\terror = TAVRIK_ERROR_NO_SOUND");
  // When no device is present, the parameter header is never written; only the error line is.
  for (const std::string& line : lines) EXPECT_EQ(line.find("TAVRIK_Init("), std::string::npos);
  EXPECT_EQ(TAVRIK_SetBufferSize(0), TAVRIK_ERROR_INVALID_PARAM) << "the range comes before the device check";
  EXPECT_EQ(TAVRIK_SetBufferSize(100), TAVRIK_ERROR_NO_SOUND);
}

TEST_F(EngineExports, SetDeviceMovesTheEngineToAnotherDevice) {
  ScriptedDeviceSpec second = PlainDevice("Second");
  // Gives the second card an identifier of its own, apart from the first card's.
  second.identifier = Guid{2, 0, 0, {}};
  ScriptedDriver& driver = UseDevices({PlainDevice("First"), second});
  ASSERT_EQ(TAVRIK_Init(nullptr), 1);
  EXPECT_EQ(TAVRIK_SetDevice(1), 1);
  EXPECT_EQ(TAVRIK_GetDevice(), 1);
  // Moving to the second device closes the first one.
  EXPECT_EQ(driver.Device(0).openCount, 0);
  EXPECT_EQ(driver.Device(1).openCount, 1);
  // With two devices, index 2 is out of range.
  EXPECT_EQ(TAVRIK_SetDevice(2), TAVRIK_ERROR_INVALID_PARAM);
  EXPECT_EQ(CallLines().back(), "error = TAVRIK_ERROR_INVALID_PARAM");
}

// A rebuild that leaves the engine without a device, or a voice without its
// buffer, says so.
TEST_F(EngineExports, AFailedRebuildIsReportedAsAFailure) {
  struct Case {
    const char* what;
    ScriptedOp refused;
    int32_t expected;
  } cases[] = {
      {"device", ScriptedOp::CreatePrimaryBuffer, TAVRIK_ERROR_CREATE_DIRECT_SOUND},
      {"voice buffer", ScriptedOp::CreateSecondaryBuffer, TAVRIK_ERROR_CREATE_CHANNEL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedDeviceSpec second = PlainDevice("Second");
    second.identifier = Guid{2, 0, 0, {}};
    ScriptedDriver& driver = UseDevices({PlainDevice("First"), second});
    ASSERT_EQ(TAVRIK_Init(nullptr), 1);
    {
      // Refused once listed: a device that cannot be opened is not listed.
      std::lock_guard lock(driver.Device(1).mutex);
      driver.Device(1).spec.refused.insert(c.refused);
    }
    // 2000 zero bytes of 16-bit mono audio make 1000 silent frames. Playing them gives the rebuild
    // a voice, so the voice-buffer case has a buffer to recreate.
    std::FILE* file = std::fopen("tone.wav", "wb");
    const test::Bytes wave = test::PcmWave(1, 44100, 16, test::Bytes(2000));
    std::fwrite(wave.data(), 1, wave.size(), file);
    std::fclose(file);
    const int32_t sample = TAVRIK_Sample_LoadFile("tone.wav", 1, nullptr);
    ASSERT_GT(TAVRIK_Sample_Play(sample, 1, 0, 1), 0);
    EXPECT_EQ(TAVRIK_SetDevice(1), c.expected);
    // Each case frees and resets the library, so the next case lists and opens its devices afresh.
    TAVRIK_Free();
    ResetLibrary();
  }
}

TEST_F(EngineExports, SettingsReadBackAsSet) {
  ScriptedDriver& driver = UseDevices({PlainDevice("Card")});
  ASSERT_EQ(TAVRIK_Init(nullptr), 1);

  EXPECT_EQ(TAVRIK_SetSpeakerMode(3), 1);
  EXPECT_EQ(driver.Device(0).speakerConfig, 4u) << "the device's stereo configuration";
  EXPECT_EQ(TAVRIK_GetSpeakerMode(), 3);
  EXPECT_EQ(TAVRIK_SetSpeakerMode(4), 1);
  EXPECT_EQ(TAVRIK_GetSpeakerMode(), 4);
  // 7 lies outside the mode range and is refused, leaving mode 4 in place.
  EXPECT_EQ(TAVRIK_SetSpeakerMode(7), TAVRIK_ERROR_INVALID_PARAM);

  EXPECT_EQ(TAVRIK_SetHardwareAcceleration(1, 0), 1);
  int32_t hw2D = -1;
  // A null pointer for the 3D value is accepted while the 2D one is given; only two null pointers
  // are refused.
  EXPECT_EQ(TAVRIK_GetHardwareAcceleration(&hw2D, nullptr), 1);
  EXPECT_EQ(hw2D, 1);
  EXPECT_EQ(CallLines().back(), "UseHW2D = 1");
  EXPECT_EQ(TAVRIK_GetHardwareAcceleration(nullptr, nullptr), TAVRIK_ERROR_INVALID_PARAM);

  EXPECT_EQ(TAVRIK_SetBufferSize(5000), 1);
  EXPECT_EQ(TAVRIK_GetBufferSize(), 5000);
  // 5000 ms is the largest size accepted; one more is refused.
  EXPECT_EQ(TAVRIK_SetBufferSize(5001), TAVRIK_ERROR_INVALID_PARAM);

  // The scripted card offers algorithms 0 and 1 only.
  EXPECT_EQ(TAVRIK_Set3DAlgorithm(1), 1);
  EXPECT_EQ(TAVRIK_Get3DAlgorithm(), 1);
  // 2 lies in the API's range, but this card does not offer it, hence the algorithm error. 4 lies
  // outside the range. Neither failed call changes the stored value of 1.
  EXPECT_EQ(TAVRIK_Set3DAlgorithm(2), TAVRIK_ERROR_ALGORITHM);
  EXPECT_EQ(TAVRIK_Set3DAlgorithm(4), TAVRIK_ERROR_INVALID_PARAM);
  EXPECT_EQ(TAVRIK_Get3DAlgorithm(), 1);
}

TEST_F(EngineExports, GettersBeforeInitAnswerFromTheEmptyEngine) {
  UseDevices({PlainDevice("Card")});
  EXPECT_EQ(TAVRIK_GetBufferSize(), 0);
  // Before Init no device has been probed, so even algorithm 0 is reported as not offered.
  EXPECT_EQ(TAVRIK_Set3DAlgorithm(0), TAVRIK_ERROR_ALGORITHM);
  EXPECT_EQ(TAVRIK_SetDevice(0), 1) << "stored for the start";
  EXPECT_EQ(TAVRIK_GetSpeakerMode(), TAVRIK_ERROR_UNKNOWN);
  // Every field starts at 1, so the zero sum proves that each one was overwritten.
  ChannelsInfo info{1, 1, 1, 1, 1, 1};
  EXPECT_EQ(TAVRIK_GetChannelsInfo(&info), 1);
  EXPECT_EQ(info.Play + info.Pause + info.Prepare + info.Play3D + info.Pause3D + info.Prepare3D, 0);
}

TEST_F(EngineExports, ASecondInitClosesTheOpenEngineAndStartsAnew) {
  ScriptedDriver& driver = UseDevices({PlainDevice("Card")});
  ASSERT_EQ(TAVRIK_Init(nullptr), 1);
  std::lock_guard lock(engine::EngineMutex());
  // A prepared 2D voice left on channel 2, so the check below can show that the second Init frees
  // it.
  E().channels[2].status = engine::status::kKind2D | engine::status::kPrepared;
  InitParams params{};
  params.Channels = 4;
  ASSERT_EQ(TAVRIK_Init(&params), 1);
  // Still 1 open: the old device was closed before the same card was opened again.
  EXPECT_EQ(driver.Device(0).openCount, 1);
  EXPECT_EQ(E().ChannelCount(), 4);
  for (const engine::Channel& channel : E().channels) EXPECT_TRUE(channel.IsFree());
}

// Written from the update thread and read from the test thread, hence atomic.
std::atomic<int> workerRuns{0};
// Counts a pass only when the exports, called from inside the worker, see the one prepared voice
// with handle 0x100 and TAVRIK_Pause(0) succeeds. Returning 1 keeps the voice and its worker
// going.
int32_t CallExports(int32_t handle, int32_t) {
  ChannelsInfo info{};
  if (TAVRIK_GetChannelsInfo(&info) == 1 && info.Prepare == 1 && TAVRIK_Pause(0) == 1 && handle == 0x100) {
    ++workerRuns;
  }
  return 1;
}
// Ends the library from inside the update pass. Returning 0 ends the voice as well.
int32_t FreeTheLibrary(int32_t, int32_t) {
  TAVRIK_Free();
  ++workerRuns;
  return 0;
}

bool WaitFor(const std::function<bool()>& done) {
  // Polls up to 400 times at 5 ms, about 2 s. The final call also counts a success that arrives on
  // the last wait.
  for (int i = 0; i < 400 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return done();
}

class EngineThreads : public EngineExports {
 protected:
  void SetUp() override {
    EngineExports::SetUp();
    // Replaces the Manual mode that the base SetUp set, so TAVRIK_Init starts a real update
    // thread.
    engine::SetUpdateThreadModeForTests(engine::UpdateThreadMode::Real);
  }
  // A prepared voice with a worker called on every pass.
  void PrepareVoiceWithWorker(engine::ChannelWorkerProc worker) {
    // The update thread reads the channel table, so the voice is written under the engine lock.
    // Handle 0x100 is the value CallExports checks.
    std::lock_guard lock(engine::EngineMutex());
    engine::Channel& channel = E().channels[0];
    channel.status = engine::status::kKind2D | engine::status::kPrepared;
    channel.handle = 0x100;
    channel.generation = 1;
    channel.worker = worker;
  }
};

TEST_F(EngineThreads, AWorkerCallsExportsFromTheUpdateThreadWithoutDeadlock) {
  UseDevices({PlainDevice("Card")});
  ASSERT_EQ(TAVRIK_Init(nullptr), 1);
  workerRuns = 0;
  // Without a buffer the first poll ends the voice; the voice gets one so
  // that its worker runs pass after pass.
  PrepareVoiceWithWorker(&CallExports);
  {
    std::lock_guard lock(engine::EngineMutex());
    engine::Channel& channel = E().channels[0];
    BufferDescription d;
    const WAVEFORMATEX format = MakePcmFormat(44100, 16, 2);
    // 4000 bytes of 16-bit stereo hold 1000 frames at 44100 Hz.
    d.dwBufferBytes = 4000;
    d.lpwfxFormat = &format;
    ASSERT_EQ(E().output.device->CreateSoundBuffer(d, &channel.buffer), kDsOk);
  }
  // Three passes show that the worker's export calls did not deadlock against the update thread's
  // own locking.
  EXPECT_TRUE(WaitFor([] { return workerRuns.load() >= 3; }));
  TAVRIK_Free();
  // Freeing the library stops the update thread and clears it.
  EXPECT_FALSE(E().updater);
}

TEST_F(EngineThreads, AWorkerMayEndTheLibraryFromTheUpdateThread) {
  UseDevices({PlainDevice("Card")});
  ASSERT_EQ(TAVRIK_Init(nullptr), 1);
  workerRuns = 0;
  PrepareVoiceWithWorker(&FreeTheLibrary);
  {
    std::lock_guard lock(engine::EngineMutex());
    BufferDescription d;
    const WAVEFORMATEX format = MakePcmFormat(44100, 16, 2);
    d.dwBufferBytes = 4000;
    d.lpwfxFormat = &format;
    ASSERT_EQ(E().output.device->CreateSoundBuffer(d, &E().channels[0].buffer), kDsOk);
  }
  // Exactly one run, because the first run's TAVRIK_Free ends the voice and the library.
  ASSERT_TRUE(WaitFor([] { return workerRuns.load() == 1; }));
  std::lock_guard lock(engine::EngineMutex());  // the pass has let the lock go
  // The Free made inside the worker took effect: the engine is stopped and its channel table is
  // empty.
  EXPECT_FALSE(E().started);
  EXPECT_EQ(E().ChannelCount(), 0);
}

}  // namespace
}  // namespace tavrik
