// A load in one thread never holds up a play or a playing stream in another:
// the loader's file reads are held at a gate while the game thread plays, and
// the wave file writer's recording of a streamed sawtooth must come out with
// every frame once, in order.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <tavrik/tavrik.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../source/wave_bytes.h"
#include "library_fixture.h"
#include "platform/driver_registry.h"

namespace tavrik::testing {
namespace {

constexpr uint32_t kRateHz = 44100;
// The sawtooth's period in frames: prime, so a repeated or skipped block of
// any size the streamer uses shows as a step out of line.
constexpr int32_t kPeriodFrames = 997;
constexpr int32_t kStepPerFrame = 16;

int16_t SawtoothAt(uint32_t frame) {
  return static_cast<int16_t>(static_cast<int32_t>(frame % kPeriodFrames) * kStepPerFrame - 8000);
}

test::Bytes MonoWave(uint32_t frames, int16_t (*sampleAt)(uint32_t)) {
  test::Bytes data(size_t{frames} * 2);
  for (uint32_t f = 0; f < frames; ++f) {
    const auto s = static_cast<uint16_t>(sampleAt(f));
    data[2 * f] = static_cast<uint8_t>(s);
    data[2 * f + 1] = static_cast<uint8_t>(s >> 8);
  }
  return test::PcmWave(1, kRateHz, 16, data);
}

void WriteFile(const std::string& name, const test::Bytes& bytes) {
  std::FILE* file = std::fopen(name.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

// File callbacks over POSIX whose reads of "held.wav" wait at a gate until
// the test opens it (or, so that a fault fails rather than hangs, for at most
// five seconds).
struct Gate {
  std::mutex mutex;
  std::condition_variable opened;
  bool open = false;
  std::atomic<intptr_t> heldHandle{-1};
  std::atomic<bool> readerWaiting{false};
};
Gate* g_gate = nullptr;

intptr_t GatedOpen(const char* name) {
  const int fd = ::open(name, O_RDONLY);
  if (fd >= 0 && std::strcmp(name, "held.wav") == 0) g_gate->heldHandle = fd;
  return fd < 0 ? -1 : fd;
}
int32_t GatedSeek(intptr_t handle, int32_t offset, int32_t origin) {
  return static_cast<int32_t>(::lseek(static_cast<int>(handle), offset, origin == 2 ? SEEK_END : SEEK_SET));
}
uint32_t GatedRead(intptr_t handle, void* buffer, uint32_t byteCount) {
  if (handle == g_gate->heldHandle) {
    std::unique_lock lock(g_gate->mutex);
    g_gate->readerWaiting = true;
    g_gate->opened.wait_for(lock, std::chrono::seconds(5), [] { return g_gate->open; });
  }
  const ssize_t got = ::read(static_cast<int>(handle), buffer, byteCount);
  return got < 0 ? 0 : static_cast<uint32_t>(got);
}
void GatedClose(intptr_t handle) { ::close(static_cast<int>(handle)); }

class SampleLoadThreads : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    g_gate = &gate_;
    platform::InstallDriver(platform::MakeSystemDriver());
  }
  void TearDown() override {
    OpenGate();
    LibraryTest::TearDown();
    g_gate = nullptr;
  }
  void OpenGate() {
    {
      std::lock_guard lock(gate_.mutex);
      gate_.open = true;
    }
    gate_.opened.notify_all();
  }
  Gate gate_;
};

TEST_F(SampleLoadThreads, APlayAndAPlayingStreamNeverWaitForALoad) {
  // A whole number of periods, so the loop joins the sawtooth seamlessly.
  WriteFile("stream.wav", MonoWave(kPeriodFrames * 133, SawtoothAt));
  WriteFile("silence.wav", MonoWave(kRateHz / 10, [](uint32_t) { return int16_t{0}; }));
  WriteFile("held.wav", MonoWave(kRateHz, SawtoothAt));

  // The wave file writer is the last device of the system's list.
  const int32_t writer = TAVRIK_GetNumDevice() - 1;
  char name[64] = {};
  ASSERT_GT(TAVRIK_GetDeviceName(writer, name, sizeof name), 0);
  ASSERT_STREQ(name, "Wave file writer");
  TAVRIK_InitParams params{};
  params.Device = writer;
  params.SampleRate = kRateHz;
  params.BitPerSample = 16;
  params.BufferSize = 200;
  ASSERT_EQ(TAVRIK_Init(&params), 1);
  const int32_t stream = TAVRIK_Sample_LoadFile("stream.wav", 0, nullptr);
  const int32_t silence = TAVRIK_Sample_LoadFile("silence.wav", 1, nullptr);
  ASSERT_GT(stream, 0);
  ASSERT_GT(silence, 0);
  ASSERT_GT(TAVRIK_Sample_Play(stream, 1, 0, 1), 0);

  ASSERT_EQ(TAVRIK_SetFileCallbacks(GatedOpen, GatedSeek, GatedRead, GatedClose), 1);
  std::atomic<int32_t> loaded{0};
  std::thread loader([&] { loaded = TAVRIK_Sample_LoadFile("held.wav", 1, nullptr); });
  while (!gate_.readerWaiting) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  // The play returns while the load is still held in its read.
  EXPECT_GT(TAVRIK_Sample_PlayEx(silence, 0, 0, 1, 0, 100, 0, 0), 0);
  EXPECT_EQ(loaded, 0) << "the play waited for the load";
  // Several refills of the stream pass while the load is held.
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  EXPECT_EQ(loaded, 0);
  OpenGate();
  loader.join();
  EXPECT_GT(loaded, 0);
  EXPECT_NE(loaded, stream);
  EXPECT_GT(TAVRIK_Sample_GetFileLength(loaded), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  TAVRIK_Free();

  std::ifstream in("Tavrik.wav", std::ios::binary);
  const std::vector<uint8_t> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ASSERT_GT(file.size(), 44u + 4u * kRateHz);
  std::vector<int32_t> left;
  for (size_t at = 44; at + 4 <= file.size(); at += 4) {
    left.push_back(static_cast<int16_t>(file[at] | file[at + 1] << 8));
  }
  // Between the voice's ramp in and its fade out as the library closes (the
  // writer records some silence after it), each step is the sawtooth's rise
  // or its fall at the end of a period, scaled alike, and the falls come
  // exactly one period apart.
  size_t first = 0;
  while (first < left.size() && left[first] == 0) ++first;
  first += 4096;
  size_t end = left.size();
  while (end > first && left[end - 1] == 0) --end;
  end -= std::min(end, size_t{4096});
  ASSERT_LT(first + kRateHz, end);
  size_t lastFall = 0;
  int32_t falls = 0;
  int32_t rise = 0;
  for (size_t i = first + 1; i < end; ++i) {
    const int32_t step = left[i] - left[i - 1];
    if (step < 0) {
      if (lastFall != 0) {
        ASSERT_EQ(i - lastFall, size_t{kPeriodFrames}) << "frame " << i - first;
      }
      lastFall = i;
      ++falls;
    } else if (rise == 0) {
      rise = step;
    } else {
      ASSERT_NEAR(step, rise, 2) << "frame " << i - first;
    }
  }
  EXPECT_GT(rise, 0);
  EXPECT_GT(falls, 40);
}

}  // namespace
}  // namespace tavrik::testing
