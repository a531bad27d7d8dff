// The real-time outputs: the wave file writer's file, the system driver's
// device list, and (where SDL finds one) a real playback device.
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "hrtf/hrtf_data.h"
#include "outputs/wave_file_writer.h"
#include "platform/device_guid.h"
#include "platform/driver_registry.h"
#include "render_fixture.h"

namespace tavrik::platform::testing {
namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
uint16_t Le16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }

// A RIFF WAVE file whose sizes agree with its length (an odd data chunk
// followed by its pad byte), in the given format.
void ExpectValidWave(const std::vector<uint8_t>& file, const WAVEFORMATEX& format) {
  ASSERT_GE(file.size(), kWaveHeaderBytes);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "RIFF");
  EXPECT_EQ(Le32(file, 4), file.size() - 8);
  const uint32_t dataBytes = Le32(file, 40);
  EXPECT_EQ(std::string(file.begin() + 8, file.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(Le32(file, 16), 16u);
  EXPECT_EQ(Le16(file, 20), WAVE_FORMAT_PCM);
  EXPECT_EQ(Le16(file, 22), format.nChannels);
  EXPECT_EQ(Le32(file, 24), format.nSamplesPerSec);
  EXPECT_EQ(Le32(file, 28), format.nAvgBytesPerSec);
  EXPECT_EQ(Le16(file, 32), format.nBlockAlign);
  EXPECT_EQ(Le16(file, 34), format.wBitsPerSample);
  EXPECT_EQ(std::string(file.begin() + 36, file.begin() + 40), "data");
  EXPECT_EQ(kWaveHeaderBytes + dataBytes + dataBytes % 2, file.size());
  EXPECT_EQ(dataBytes % format.nBlockAlign, 0u);
}

class TempDirectory {
 public:
  TempDirectory() {
    std::string pattern = (fs::temp_directory_path() / "tavrik-platform-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempDirectory() { fs::remove_all(path_); }
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

// Runs a scope in another current directory (where the wave file writer
// writes) and comes back whatever happens.
class ScopedCurrentDirectory {
 public:
  explicit ScopedCurrentDirectory(const fs::path& path) : previous_(fs::current_path()) { fs::current_path(path); }
  ~ScopedCurrentDirectory() { fs::current_path(previous_); }

 private:
  fs::path previous_;
};

TEST(WaveFileWriterTest, SizesAreRightAfterEveryBurst) {
  TempDirectory dir;
  const fs::path path = dir.Path() / "out.wav";
  const WAVEFORMATEX format = MakePcmFormat(22050, 16, 2);
  WaveFileWriter writer(path.string());
  ASSERT_EQ(writer.Open(format), kDsOk);
  ExpectValidWave(ReadFile(path), format);
  std::vector<uint8_t> burst(400);
  for (size_t i = 0; i < burst.size(); ++i) burst[i] = static_cast<uint8_t>(i);
  for (int n = 1; n <= 3; ++n) {
    writer.Write(burst.data(), burst.size());
    std::vector<uint8_t> file = ReadFile(path);  // read while still open, as after a crash
    ExpectValidWave(file, format);
    EXPECT_EQ(file.size(), kWaveHeaderBytes + n * burst.size());
    EXPECT_EQ(file[kWaveHeaderBytes + burst.size() * (n - 1) + 7], 7);
  }
  writer.Close();
  ExpectValidWave(ReadFile(path), format);
  EXPECT_EQ(writer.Open(format), kDsOk);  // reopening empties it
  EXPECT_EQ(ReadFile(path).size(), kWaveHeaderBytes);
  writer.Close();
  EXPECT_EQ(WaveFileWriter((dir.Path() / "missing" / "x.wav").string()).Open(format), kDsErrGeneric);
}

// Lowers the process's file size limit for a scope: a write across it stores
// what fits and then fails, as on a full disk (SIGXFSZ is ignored meanwhile).
class ScopedFileSizeLimit {
 public:
  explicit ScopedFileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &previous_);
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lowered = previous_;
    lowered.rlim_cur = bytes;
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &lowered), 0);
  }
  ~ScopedFileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previousHandler_);
  }

 private:
  rlimit previous_{};
  void (*previousHandler_)(int) = nullptr;
};

// Four-byte frames whose bytes all hold the burst's number.
std::vector<uint8_t> Burst(uint8_t number) { return std::vector<uint8_t>(400, number); }

TEST(WaveFileWriterTest, AWriteThatFailsPartWayKeepsWholeFramesAndLaterFramesAligned) {
  TempDirectory dir;
  const fs::path path = dir.Path() / "out.wav";
  const WAVEFORMATEX format = MakePcmFormat(22050, 16, 2);
  WaveFileWriter writer(path.string());
  ASSERT_EQ(writer.Open(format), kDsOk);
  EXPECT_TRUE(writer.Write(Burst(1).data(), 400));
  {
    // Room for burst 2 and half a frame of burst 3.
    ScopedFileSizeLimit limit(kWaveHeaderBytes + 800 + 2);
    EXPECT_TRUE(writer.Write(Burst(2).data(), 400));
    EXPECT_FALSE(writer.Write(Burst(3).data(), 400));
    std::vector<uint8_t> file = ReadFile(path);
    ExpectValidWave(file, format);
    EXPECT_EQ(file.size(), kWaveHeaderBytes + 800);
  }
  EXPECT_TRUE(writer.Failed());
  EXPECT_TRUE(writer.Write(Burst(4).data(), 400));
  writer.Close();
  std::vector<uint8_t> file = ReadFile(path);
  ExpectValidWave(file, format);
  ASSERT_EQ(file.size(), kWaveHeaderBytes + 1200);
  // Every stored frame is a whole frame of one burst, in order.
  EXPECT_EQ(std::vector<uint8_t>(file.begin() + kWaveHeaderBytes, file.end()),
            [] {
              std::vector<uint8_t> expected = Burst(1);
              for (uint8_t n : {2, 4}) {
                std::vector<uint8_t> burst = Burst(n);
                expected.insert(expected.end(), burst.begin(), burst.end());
              }
              return expected;
            }());
}

TEST(WaveFileWriterTest, StoresWholeFramesAndPadsAnOddDataChunk) {
  struct Case {
    const char* what;
    WAVEFORMATEX format;
    std::vector<size_t> writeBytes;
    std::vector<bool> stored;  // each write kept whole
    size_t dataBytes;
  } cases[] = {
      {"8-bit mono, odd then even", MakePcmFormat(11025, 8, 1), {3, 2}, {true, true}, 5},
      {"8-bit mono, odd twice", MakePcmFormat(11025, 8, 1), {3, 3}, {true, true}, 6},
      {"16-bit stereo, a part frame is dropped", MakePcmFormat(44100, 16, 2), {6, 8}, {false, true}, 12},
      {"16-bit mono, less than a frame", MakePcmFormat(44100, 16, 1), {1, 2}, {false, true}, 2},
  };
  TempDirectory dir;
  const fs::path path = dir.Path() / "out.wav";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WaveFileWriter writer(path.string());
    ASSERT_EQ(writer.Open(c.format), kDsOk);
    uint8_t next = 1;
    std::vector<uint8_t> expected;
    for (size_t i = 0; i < c.writeBytes.size(); ++i) {
      std::vector<uint8_t> bytes(c.writeBytes[i]);
      for (uint8_t& b : bytes) b = next++;
      EXPECT_EQ(writer.Write(bytes.data(), bytes.size()), c.stored[i]);
      const size_t whole = bytes.size() / c.format.nBlockAlign * c.format.nBlockAlign;
      expected.insert(expected.end(), bytes.begin(), bytes.begin() + whole);
      ExpectValidWave(ReadFile(path), c.format);
    }
    writer.Close();
    std::vector<uint8_t> file = ReadFile(path);
    ExpectValidWave(file, c.format);
    EXPECT_EQ(Le32(file, 40), c.dataBytes);
    if (c.dataBytes % 2) expected.push_back(0);
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + kWaveHeaderBytes, file.end()), expected);
  }
}

TEST(SystemDriverTest, ListsSdlDevicesThenSilentAndWaveOutputs) {
  auto driver = MakeSystemDriver();
  EXPECT_TRUE(driver->HasOutputDevices());
  std::vector<DeviceDescription> devices = driver->Enumerate();
  ASSERT_GE(devices.size(), 2u);
  const DeviceDescription& silent = devices[devices.size() - 2];
  const DeviceDescription& wave = devices.back();
  EXPECT_EQ(silent.description, "Silent output");
  EXPECT_EQ(wave.description, "Wave file writer");
  ASSERT_TRUE(silent.identifier && wave.identifier);
  EXPECT_FALSE(*silent.identifier == *wave.identifier);
  if (devices.size() > 2) {
    EXPECT_EQ(devices[0].description, "Default output");
    EXPECT_FALSE(devices[0].identifier.has_value());
  }
  // SDL devices keep their identifiers from one listing to the next.
  std::vector<DeviceDescription> again = driver->Enumerate();
  ASSERT_EQ(again.size(), devices.size());
  for (size_t i = 0; i < devices.size(); ++i) EXPECT_EQ(again[i].identifier, devices[i].identifier);

  std::unique_ptr<SoundDevice> device;
  EXPECT_EQ(driver->Open(GuidFromDeviceName("no such device anywhere"), 0, DSSCL_EXCLUSIVE, &device),
            kDsErrInvalidParam);
}

TEST(SystemDriverTest, DeviceNamesGiveStableDistinctGuids) {
  const Guid a = GuidFromDeviceName("Built-in Audio Analog Stereo");
  EXPECT_EQ(a, GuidFromDeviceName("Built-in Audio Analog Stereo"));
  EXPECT_FALSE(a == GuidFromDeviceName("Built-in Audio Analog Stereo "));
  EXPECT_FALSE(a == GuidFromDeviceName(""));
  EXPECT_EQ(a.Data3 >> 12, 5);            // name-based
  EXPECT_EQ(a.Data4[0] & 0xC0, 0x80);     // RFC 4122 variant
}

// A 1000-frame mono buffer at 22050 Hz holding value in every sample,
// playing looped on device.
void PlayLoopingConstant(SoundDevice& device, int16_t value, std::shared_ptr<SoundBuffer>* buffer) {
  WAVEFORMATEX format = MakePcmFormat(22050, 16, 1);
  BufferDescription d;
  d.dwBufferBytes = 2000;
  d.lpwfxFormat = &format;
  ASSERT_EQ(device.CreateSoundBuffer(d, buffer), kDsOk);
  void* region = nullptr;
  uint32_t bytes = 0;
  ASSERT_EQ((*buffer)->Lock(0, 2000, &region, &bytes), kDsOk);
  std::fill_n(static_cast<int16_t*>(region), 1000, value);
  ASSERT_EQ((*buffer)->Unlock(region, bytes), kDsOk);
  ASSERT_EQ((*buffer)->Play(DSBPLAY_LOOPING), kDsOk);
}

// Opens a system device, plays a looping buffer for a while and releases it.
void PlayBriefly(DeviceDriver& driver, const std::optional<Guid>& identifier, int16_t value,
                 std::chrono::milliseconds duration, DeviceResult* formatResult) {
  const bool waveFileBefore = fs::exists("Tavrik.wav");
  std::unique_ptr<SoundDevice> device;
  ASSERT_EQ(driver.Open(identifier, 0, DSSCL_EXCLUSIVE, &device), kDsOk);
  BufferDescription primaryDescription;
  primaryDescription.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME;
  std::shared_ptr<SoundBuffer> primary;
  ASSERT_EQ(device->CreateSoundBuffer(primaryDescription, &primary), kDsOk);
  *formatResult = primary->SetFormat(MakePcmFormat(22050, 16, 2));
  if (!Succeeded(*formatResult)) return;
  // The wave file is made when something plays, not when the device opens.
  if (identifier == kWaveFileWriterGuid) {
    EXPECT_EQ(fs::exists("Tavrik.wav"), waveFileBefore);
  }
  std::shared_ptr<SoundBuffer> buffer;
  PlayLoopingConstant(*device, value, &buffer);
  if (::testing::Test::HasFatalFailure()) return;
  std::this_thread::sleep_for(duration);
  // Consumed in real time: the cursor has moved.
  EXPECT_NE(RenderFixture::PlayCursor(*buffer), 0u);
}

TEST(SystemDriverTest, WaveFileWriterRecordsTheMixInTheCurrentDirectory) {
  TempDirectory dir;
  {
    ScopedCurrentDirectory inside(dir.Path());
    auto driver = MakeSystemDriver();
    DeviceResult formatResult = kDsErrGeneric;
    PlayBriefly(*driver, kWaveFileWriterGuid, 8192, std::chrono::milliseconds(150), &formatResult);
    ASSERT_EQ(formatResult, kDsOk);
  }
  std::vector<uint8_t> file = ReadFile(dir.Path() / "Tavrik.wav");
  ExpectValidWave(file, MakePcmFormat(22050, 16, 2));
  ASSERT_GT(file.size(), kWaveHeaderBytes + 4 * 100);
  // The mix: the buffer's value, centred, in both channels, once the voice
  // has ramped in (how much silence comes first depends on the writer
  // thread's timing), and never more than that value.
  size_t steadyFrames = 0;
  for (size_t at = kWaveHeaderBytes; at + 4 <= file.size(); at += 4) {
    auto left = static_cast<int16_t>(Le16(file, at));
    auto right = static_cast<int16_t>(Le16(file, at + 2));
    EXPECT_LE(left, 8192);
    EXPECT_EQ(left, right);
    if (left == 8192) ++steadyFrames;
  }
  EXPECT_GT(steadyFrames, 100u);
}

// Waits up to five seconds for condition; false when it never came true.
template <typename Condition>
bool WaitFor(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// A change of primary format while recording keeps Tavrik.wav: the recording
// goes on in the file's format, after everything recorded so far.
TEST(SystemDriverTest, WaveFileKeepsItsRecordingAcrossAFormatChange) {
  TempDirectory dir;
  const fs::path path = dir.Path() / "Tavrik.wav";
  const WAVEFORMATEX fileFormat = MakePcmFormat(22050, 16, 2);
  const WAVEFORMATEX laterFormat = MakePcmFormat(44100, 8, 1);
  std::vector<uint8_t> before;
  {
    ScopedCurrentDirectory inside(dir.Path());
    auto driver = MakeSystemDriver();
    std::unique_ptr<SoundDevice> device;
    ASSERT_EQ(driver->Open(kWaveFileWriterGuid, 0, DSSCL_EXCLUSIVE, &device), kDsOk);
    BufferDescription primaryDescription;
    primaryDescription.dwFlags = DSBCAPS_PRIMARYBUFFER;
    std::shared_ptr<SoundBuffer> primary;
    ASSERT_EQ(device->CreateSoundBuffer(primaryDescription, &primary), kDsOk);
    ASSERT_EQ(primary->SetFormat(fileFormat), kDsOk);
    std::shared_ptr<SoundBuffer> buffer;
    PlayLoopingConstant(*device, int16_t{8192}, &buffer);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());

    const auto recordedBytes = [&] {
      std::vector<uint8_t> file = ReadFile(path);
      return file.size() >= kWaveHeaderBytes ? Le32(file, 40) : 0u;
    };
    ASSERT_TRUE(WaitFor([&] { return recordedBytes() > 4 * 2000; }));
    before = ReadFile(path);
    ASSERT_EQ(primary->SetFormat(laterFormat), kDsOk);
    WAVEFORMATEX reported{};
    ASSERT_EQ(primary->GetFormat(&reported), kDsOk);
    EXPECT_EQ(reported.nSamplesPerSec, 44100u);
    EXPECT_EQ(reported.nChannels, 1);
    EXPECT_EQ(reported.wBitsPerSample, 8);
    const uint32_t beforeBytes = Le32(before, 40);
    ASSERT_TRUE(WaitFor([&] { return recordedBytes() > beforeBytes + 4 * 2000; }));
  }
  std::vector<uint8_t> file = ReadFile(path);
  ExpectValidWave(file, fileFormat);
  // What was recorded before the change is still there, unchanged.
  const size_t beforeEnd = kWaveHeaderBytes + Le32(before, 40);
  ASSERT_GT(file.size(), beforeEnd + 4 * 2000);
  EXPECT_TRUE(std::equal(before.begin() + kWaveHeaderBytes, before.begin() + beforeEnd,
                         file.begin() + kWaveHeaderBytes));
  // And the voice sounds on after it, at full level in both channels.
  size_t steadyFramesAfter = 0;
  for (size_t at = beforeEnd; at + 4 <= file.size(); at += 4) {
    const auto left = static_cast<int16_t>(Le16(file, at));
    EXPECT_EQ(left, static_cast<int16_t>(Le16(file, at + 2)));
    if (left == 8192) ++steadyFramesAfter;
  }
  EXPECT_GT(steadyFramesAfter, 1000u);
}

// A device rebuilt on the wave file writer (the game changed device or
// acceleration) records on after what the earlier device recorded; a new
// period of use of the library starts a new recording.
TEST(SystemDriverTest, WaveFileKeepsItsRecordingAcrossADeviceRebuild) {
  TempDirectory dir;
  const fs::path path = dir.Path() / "Tavrik.wav";
  ScopedCurrentDirectory inside(dir.Path());
  auto driver = MakeSystemDriver();
  // Frames at value in the file.
  const auto framesAt = [&](int16_t value) {
    const std::vector<uint8_t> file = ReadFile(path);
    size_t frames = 0;
    for (size_t at = kWaveHeaderBytes; at + 4 <= file.size(); at += 4) {
      if (static_cast<int16_t>(Le16(file, at)) == value) ++frames;
    }
    return frames;
  };
  DeviceResult formatResult = kDsErrGeneric;
  PlayBriefly(*driver, kWaveFileWriterGuid, 8192, std::chrono::milliseconds(150), &formatResult);
  ASSERT_EQ(formatResult, kDsOk);
  const size_t firstDevicesFrames = framesAt(8192);
  ASSERT_GT(firstDevicesFrames, 100u);
  PlayBriefly(*driver, kWaveFileWriterGuid, 4096, std::chrono::milliseconds(150), &formatResult);
  ASSERT_EQ(formatResult, kDsOk);
  ExpectValidWave(ReadFile(path), MakePcmFormat(22050, 16, 2));
  EXPECT_EQ(framesAt(8192), firstDevicesFrames);
  EXPECT_GT(framesAt(4096), 100u);

  SystemWaveRecording()->Forget();  // as TAVRIK_Free does
  PlayBriefly(*driver, kWaveFileWriterGuid, 2048, std::chrono::milliseconds(150), &formatResult);
  EXPECT_EQ(framesAt(8192), 0u);
  EXPECT_GT(framesAt(2048), 100u);
}

// A writer carries a recording on only when the file is as the last writer
// left it and in the same format; otherwise it starts the file afresh.
TEST(WaveFileWriterTest, ARecordingIsCarriedOnOnlyWhenTheFileIsAsItWasLeft) {
  const WAVEFORMATEX stereo = MakePcmFormat(22050, 16, 2);
  const WAVEFORMATEX mono = MakePcmFormat(22050, 16, 1);
  struct Case {
    const char* name;
    WAVEFORMATEX secondFormat;
    bool touchFileBetween;
    size_t expectedDataBytes;
  };
  const Case cases[] = {
      {"same format", stereo, false, 8 + 8},
      {"another format", mono, false, 8},
      {"file changed since", stereo, true, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDirectory dir;
    const std::string path = (dir.Path() / "Tavrik.wav").string();
    auto memo = std::make_shared<WaveRecordingMemo>();
    const uint8_t frames[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    {
      WaveFileWriter first(path, memo);
      ASSERT_EQ(first.Open(stereo), kDsOk);
      ASSERT_TRUE(first.Write(frames, sizeof frames));
    }
    if (c.touchFileBetween) std::ofstream(path, std::ios::binary | std::ios::app) << "xx";
    WaveFileWriter second(path, memo);
    ASSERT_EQ(second.Open(c.secondFormat), kDsOk);
    ASSERT_TRUE(second.Write(frames, sizeof frames));
    second.Close();
    const std::vector<uint8_t> file = ReadFile(path);
    ExpectValidWave(file, c.secondFormat);
    EXPECT_EQ(Le32(file, 40), c.expectedDataBytes);
  }
}

// The silent output consumes the mix at the output rate: over a measured
// stretch of wall time the cursor of a long one-shot buffer advances by about
// the frames that time holds. An output that mixes as fast as it can (it
// ends the sound at once) or that stalls or crawls fails; the band is wide
// enough for a loaded machine, where the output thread wakes late and then
// catches up on at most the 200 ms it lets itself fall behind.
TEST(SystemDriverTest, SilentOutputConsumesAtTheOutputRate) {
  using Clock = std::chrono::steady_clock;
  constexpr uint32_t kRateHz = 22050;
  constexpr double kMostCatchUpSeconds = 0.3;  // the output's 200 ms, a burst and a pass
  auto driver = MakeSystemDriver();
  std::unique_ptr<SoundDevice> device;
  ASSERT_EQ(driver->Open(kSilentOutputGuid, 0, DSSCL_EXCLUSIVE, &device), kDsOk);
  BufferDescription primaryDescription;
  primaryDescription.dwFlags = DSBCAPS_PRIMARYBUFFER;
  std::shared_ptr<SoundBuffer> primary;
  ASSERT_EQ(device->CreateSoundBuffer(primaryDescription, &primary), kDsOk);
  ASSERT_EQ(primary->SetFormat(MakePcmFormat(kRateHz, 16, 2)), kDsOk);
  WAVEFORMATEX format = MakePcmFormat(kRateHz, 16, 1);
  BufferDescription d;
  d.dwBufferBytes = 20 * format.nAvgBytesPerSec;  // 20 seconds: far longer than the test
  d.lpwfxFormat = &format;
  std::shared_ptr<SoundBuffer> buffer;
  ASSERT_EQ(device->CreateSoundBuffer(d, &buffer), kDsOk);
  ASSERT_EQ(buffer->Play(0), kDsOk);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));

  const Clock::time_point before = Clock::now();
  const uint32_t firstBytes = RenderFixture::PlayCursor(*buffer);
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  const uint32_t lastBytes = RenderFixture::PlayCursor(*buffer);
  const double elapsedSeconds = std::chrono::duration<double>(Clock::now() - before).count();

  uint32_t status = 0;
  ASSERT_EQ(buffer->GetStatus(&status), kDsOk);
  EXPECT_EQ(status, DSBSTATUS_PLAYING) << "the sound ended: mixed faster than real time";
  ASSERT_GE(lastBytes, firstBytes);
  const double advancedFrames = (lastBytes - firstBytes) / format.nBlockAlign;
  const double realTimeFrames = elapsedSeconds * kRateHz;
  EXPECT_GT(advancedFrames, 0.6 * realTimeFrames) << "over " << elapsedSeconds << " s";
  EXPECT_LT(advancedFrames, realTimeFrames + kMostCatchUpSeconds * kRateHz) << "over " << elapsedSeconds << " s";
}

// What the library's start-up does with every listed device: open it, set
// the primary format, read the capabilities and probe the 3D algorithms and
// property sets with stereo 3D test buffers. Every device must pass, and the
// probing must not leave a Tavrik.wav behind.
TEST(SystemDriverTest, EveryListedDeviceAnswersTheStartUpProbes) {
  TempDirectory dir;
  ScopedCurrentDirectory inside(dir.Path());
  auto driver = MakeSystemDriver();
  const WAVEFORMATEX testFormat = MakePcmFormat(44100, 16, 2);
  const Guid algorithms[] = {DS3DALG_DEFAULT, DS3DALG_NO_VIRTUALIZATION, DS3DALG_HRTF_FULL, DS3DALG_HRTF_LIGHT};
  // The HRTF algorithms are there when the measured responses are.
  const bool hrtf = HrtfDataSet::ForRate(44100) != nullptr;
  for (const DeviceDescription& listed : driver->Enumerate()) {
    SCOPED_TRACE(listed.description);
    std::unique_ptr<SoundDevice> device;
    ASSERT_EQ(driver->Open(listed.identifier, 0, DSSCL_EXCLUSIVE, &device), kDsOk);
    BufferDescription primaryDescription;
    primaryDescription.dwFlags = 0x91;
    std::shared_ptr<SoundBuffer> primary;
    ASSERT_EQ(device->CreateSoundBuffer(primaryDescription, &primary), kDsOk);
    auto listener = primary->QueryListener();
    ASSERT_TRUE(listener);
    const bool alwaysThere =
        listed.identifier && (*listed.identifier == kSilentOutputGuid || *listed.identifier == kWaveFileWriterGuid);
    const DeviceResult formatResult = primary->SetFormat(testFormat);
    if (!alwaysThere && !Succeeded(formatResult)) continue;  // SDL lists a device it cannot open
    ASSERT_EQ(formatResult, kDsOk);
    DSCAPS caps{};
    caps.dwSize = sizeof(caps);
    EXPECT_EQ(device->GetCaps(&caps), kDsOk);
    for (int n = 0; n < 4; ++n) {
      BufferDescription probe;
      probe.dwFlags = 0x280B2;
      probe.dwBufferBytes = 128;
      probe.lpwfxFormat = &testFormat;
      probe.guid3DAlgorithm = algorithms[n];
      std::shared_ptr<SoundBuffer> buffer;
      EXPECT_EQ(Succeeded(device->CreateSoundBuffer(probe, &buffer)), n < 2 || hrtf) << "algorithm " << n;
    }
    BufferDescription eaxProbe;
    eaxProbe.dwFlags = 0x12;
    eaxProbe.dwBufferBytes = 128;
    eaxProbe.lpwfxFormat = &testFormat;
    std::shared_ptr<SoundBuffer> buffer;
    ASSERT_EQ(device->CreateSoundBuffer(eaxProbe, &buffer), kDsOk);
    EXPECT_TRUE(buffer->Query3DBuffer());
    auto set = buffer->QueryPropertySet();
    ASSERT_TRUE(set);
    uint32_t support = 0;
    const Guid zoomFx{0xCD5368E0, 0x3450, 0x11D3, {0x8B, 0x6E, 0x00, 0x10, 0x5A, 0x9B, 0x7B, 0xBC}};
    EXPECT_EQ(set->QuerySupport(zoomFx, 0, &support), kDsOk);
    EXPECT_EQ(support, KSPROPERTY_SUPPORT_GET | KSPROPERTY_SUPPORT_SET);
    // Every device of ours is an EAX 1, 2 and 3 device.
    const std::pair<const Guid*, uint32_t> eaxSets[] = {
        {&DSPROPSETID_EAX10_ListenerProperties, 0}, {&DSPROPSETID_EAX10_BufferProperties, 0},
        {&DSPROPSETID_EAX20_ListenerProperties, 1}, {&DSPROPSETID_EAX20_BufferProperties, 1},
        {&DSPROPSETID_EAX30_ListenerProperties, 1}, {&DSPROPSETID_EAX30_BufferProperties, 1}};
    for (const auto& [guid, id] : eaxSets) {
      support = 0;
      EXPECT_EQ(set->QuerySupport(*guid, id, &support), kDsOk);
      EXPECT_EQ(support, KSPROPERTY_SUPPORT_GET | KSPROPERTY_SUPPORT_SET);
    }
  }
  EXPECT_FALSE(fs::exists(dir.Path() / "Tavrik.wav"));
}

TEST(SystemDriverTest, DefaultSdlOutputPlays) {
  auto driver = MakeSystemDriver();
  std::vector<DeviceDescription> devices = driver->Enumerate();
  if (devices.size() <= 2) GTEST_SKIP() << "SDL finds no playback device here";
  DeviceResult formatResult = kDsErrGeneric;
  PlayBriefly(*driver, std::nullopt, 0, std::chrono::milliseconds(100), &formatResult);
  if (!Succeeded(formatResult)) GTEST_SKIP() << "SDL lists a device but cannot open it";
}

}  // namespace
}  // namespace tavrik::platform::testing
