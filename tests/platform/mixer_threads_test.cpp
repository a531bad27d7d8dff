// The engine's calls racing the real-time render thread, for ThreadSanitizer:
// two engine threads create, fill, play, stop, move, adjust and release
// buffers and move the listener while a paced output mixes them. Every
// command must hold: what the engine reads back is what it last set, a
// looping voice never stops by itself, and a stopped voice stays where the
// engine put it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include "device_records/zoomfx_box.h"
#include "outputs/paced_output.h"
#include "platform/mixer_device.h"

namespace tavrik::platform::testing {
namespace {

using Clock = std::chrono::steady_clock;

// The storm lasts this long and until each engine thread has made enough
// calls, which on a loaded machine under ThreadSanitizer takes longer.
constexpr auto kStormDuration = std::chrono::seconds(2);
constexpr uint64_t kLeastOperations = 400;
constexpr auto kLongestStorm = std::chrono::seconds(30);
constexpr uint32_t kOutputRateHz = 96000;  // more passes per second, more interleaving

bool Same3D(const DS3DBUFFER& a, const DS3DBUFFER& b) { return std::memcmp(&a, &b, sizeof(a)) == 0; }

uint32_t StatusOf(SoundBuffer& buffer) {
  uint32_t status = 0;
  EXPECT_EQ(buffer.GetStatus(&status), kDsOk);
  return status;
}

uint32_t PlayCursorOf(SoundBuffer& buffer) {
  uint32_t play = 0, write = 0;
  EXPECT_EQ(buffer.GetCurrentPosition(&play, &write), kDsOk);
  return play;
}

// One buffer an engine thread owns, and what it last told it.
struct BufferSlot {
  enum class Playing { kStopped, kLooping, kOneShot };

  std::shared_ptr<SoundBuffer> buffer;
  std::shared_ptr<Buffer3D> buffer3D;
  uint32_t sizeInBytes = 0;
  uint32_t blockAlign = 0;
  int32_t volume = 0;
  int32_t pan = 0;
  uint32_t frequencyHz = 0;
  DS3DBUFFER settings3D = Default3DBuffer();
  Playing playing = Playing::kStopped;
  // Set by a cursor move while stopped; the render thread must leave it.
  std::optional<uint32_t> stoppedCursorBytes;

  // What the engine can check at any moment, whatever the render thread does.
  void ExpectHolds() const {
    // A one-shot voice may end at any pass; the others change only by command.
    if (playing == Playing::kLooping) {
      EXPECT_EQ(StatusOf(*buffer), DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
    } else if (playing == Playing::kStopped) {
      EXPECT_EQ(StatusOf(*buffer), 0u);
    }
    if (stoppedCursorBytes) {
      EXPECT_EQ(PlayCursorOf(*buffer), *stoppedCursorBytes);
    }
    int32_t v = 0, p = 0;
    uint32_t f = 0;
    EXPECT_EQ(buffer->GetVolume(&v), kDsOk);
    EXPECT_EQ(v, volume);
    EXPECT_EQ(buffer->GetFrequency(&f), kDsOk);
    EXPECT_EQ(f, frequencyHz);
    if (buffer3D) {
      DS3DBUFFER now{};
      now.dwSize = sizeof(now);
      EXPECT_EQ(buffer3D->GetAllParameters(&now), kDsOk);
      EXPECT_TRUE(Same3D(now, settings3D));
    } else {
      EXPECT_EQ(buffer->GetPan(&p), kDsOk);
      EXPECT_EQ(p, pan);
    }
  }
};

class EngineThread {
 public:
  EngineThread(SoundDevice& device, uint32_t seed, int slotCount) : device_(device), random_(seed) {
    slots_.resize(slotCount);
    for (BufferSlot& slot : slots_) Recreate(slot);
  }

  std::vector<BufferSlot>& Slots() { return slots_; }

  void Run(Clock::time_point until, Clock::time_point deadline) {
    while ((Clock::now() < until || operations_ < kLeastOperations) && Clock::now() < deadline &&
           !::testing::Test::HasFatalFailure()) {
      BufferSlot& slot = slots_[Pick(slots_.size())];
      slot.ExpectHolds();
      Act(slot);
      slot.ExpectHolds();
      ++operations_;
    }
  }

  uint64_t Operations() const { return operations_; }

 private:
  size_t Pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random_); }

  // A short one-shot sound ends every few passes, so commands often meet
  // a voice's last pass; a long looping one is resampled across its end.
  // A 3D voice may have a ZoomFX box, so spatial renderers are handed to
  // the render thread, rung out and released while it mixes.
  void Recreate(BufferSlot& slot) {
    slot = BufferSlot{};
    const bool is3D = Pick(2) == 0;
    const uint16_t bits = Pick(2) ? 16 : 8;
    const uint16_t channels = is3D ? 1 : static_cast<uint16_t>(1 + Pick(2));
    const uint32_t rateHz = Pick(2) ? 22050 : 48000;
    WAVEFORMATEX format = MakePcmFormat(rateHz, bits, channels);
    BufferDescription d;
    d.dwFlags = DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLFREQUENCY | (is3D ? DSBCAPS_CTRL3D : DSBCAPS_CTRLPAN);
    d.dwBufferBytes = static_cast<uint32_t>((Pick(2) ? 300 : 20000) * format.nBlockAlign);
    d.lpwfxFormat = &format;
    ASSERT_EQ(device_.CreateSoundBuffer(d, &slot.buffer), kDsOk);
    if (is3D) {
      slot.buffer3D = slot.buffer->Query3DBuffer();
      ASSERT_TRUE(slot.buffer3D);
      if (Pick(3) == 0) {
        ZoomFxBox box{};
        box.min = {-2.0f, -1.0f, -1.0f};
        box.max = {2.0f, 1.0f, 1.0f};
        box.front = {0.0f, 0.0f, 1.0f};
        box.top = {0.0f, 1.0f, 0.0f};
        ASSERT_EQ(slot.buffer->QueryPropertySet()->Set(DSPROPSETID_ZOOMFX_BufferProperties, 0, nullptr, 0, &box,
                                                       sizeof(box)),
                  kDsOk);
      }
    }
    slot.sizeInBytes = d.dwBufferBytes;
    slot.blockAlign = format.nBlockAlign;
    slot.frequencyHz = rateHz;
    Fill(slot);
  }

  // Rewrites the whole sound, as a game reusing a buffer does: stopped
  // first, so the mixer is not reading what is written.
  void Fill(BufferSlot& slot) {
    ASSERT_EQ(slot.buffer->Stop(), kDsOk);
    slot.playing = BufferSlot::Playing::kStopped;
    void* region = nullptr;
    uint32_t bytes = 0;
    ASSERT_EQ(slot.buffer->Lock(0, slot.sizeInBytes, &region, &bytes), kDsOk);
    ASSERT_EQ(bytes, slot.sizeInBytes);
    std::memset(region, static_cast<int>(Pick(256)), bytes);
    ASSERT_EQ(slot.buffer->Unlock(region, bytes), kDsOk);
  }

  float Coordinate() { return std::uniform_real_distribution<float>(-50.0f, 50.0f)(random_); }
  uint32_t Apply() { return Pick(4) == 0 ? DS3D_DEFERRED : DS3D_IMMEDIATE; }

  void Act(BufferSlot& slot) {
    switch (Pick(14)) {
      case 0:
        if (Pick(8) == 0) Recreate(slot);  // releases the old buffer, maybe while it plays
        break;
      case 1:
        Fill(slot);
        break;
      case 2:
      case 3:
        ASSERT_EQ(slot.buffer->Play(DSBPLAY_LOOPING), kDsOk);
        slot.playing = BufferSlot::Playing::kLooping;
        slot.stoppedCursorBytes.reset();
        break;
      case 4:
        ASSERT_EQ(slot.buffer->Play(0), kDsOk);
        slot.playing = BufferSlot::Playing::kOneShot;
        slot.stoppedCursorBytes.reset();
        break;
      case 5:
        ASSERT_EQ(slot.buffer->Stop(), kDsOk);
        slot.playing = BufferSlot::Playing::kStopped;
        slot.stoppedCursorBytes.reset();
        break;
      case 6: {
        const uint32_t bytes = static_cast<uint32_t>(Pick(slot.sizeInBytes / slot.blockAlign)) * slot.blockAlign;
        ASSERT_EQ(slot.buffer->SetCurrentPosition(bytes), kDsOk);
        if (slot.playing == BufferSlot::Playing::kStopped) slot.stoppedCursorBytes = bytes;
        break;
      }
      case 7:
        slot.volume = -static_cast<int32_t>(Pick(3000));
        ASSERT_EQ(slot.buffer->SetVolume(slot.volume), kDsOk);
        break;
      case 8:
        slot.frequencyHz = 8000 + static_cast<uint32_t>(Pick(80000));
        ASSERT_EQ(slot.buffer->SetFrequency(slot.frequencyHz), kDsOk);
        break;
      case 9:
        if (!slot.buffer3D) {
          slot.pan = static_cast<int32_t>(Pick(20001)) - 10000;
          ASSERT_EQ(slot.buffer->SetPan(slot.pan), kDsOk);
        }
        break;
      default:
        if (slot.buffer3D) Act3D(slot);
        break;
    }
  }

  void Act3D(BufferSlot& slot) {
    const uint32_t apply = Apply();
    Buffer3D& b = *slot.buffer3D;
    DS3DBUFFER& s = slot.settings3D;
    switch (Pick(6)) {
      case 0: {
        const DsVector v{Coordinate(), Coordinate(), Coordinate()};
        ASSERT_EQ(b.SetPosition(v.x, v.y, v.z, apply), kDsOk);
        s.vPosition = v;
        break;
      }
      case 1: {
        const DsVector v{Coordinate(), Coordinate(), Coordinate()};
        ASSERT_EQ(b.SetVelocity(v.x, v.y, v.z, apply), kDsOk);
        s.vVelocity = v;
        break;
      }
      case 2:
        s.flMinDistance = 0.5f + static_cast<float>(Pick(10));
        ASSERT_EQ(b.SetMinDistance(s.flMinDistance, apply), kDsOk);
        break;
      case 3:
        s.flMaxDistance = 100.0f + static_cast<float>(Pick(1000));
        ASSERT_EQ(b.SetMaxDistance(s.flMaxDistance, apply), kDsOk);
        break;
      case 4:
        s.dwInsideConeAngle = static_cast<uint32_t>(Pick(181));
        s.dwOutsideConeAngle = s.dwInsideConeAngle + static_cast<uint32_t>(Pick(180));
        ASSERT_EQ(b.SetConeAngles(s.dwInsideConeAngle, s.dwOutsideConeAngle, apply), kDsOk);
        break;
      default:
        s.dwMode = static_cast<uint32_t>(Pick(3));
        ASSERT_EQ(b.SetMode(s.dwMode, apply), kDsOk);
        break;
    }
  }

  SoundDevice& device_;
  std::mt19937 random_;
  std::vector<BufferSlot> slots_;
  uint64_t operations_ = 0;
};

// A looping buffer streamed as a game streams music: its rate fixed, the
// engine rewrites the quarter opposite the play cursor, a whole half of the
// sound away from where the mixer reads.
class StreamingThread {
 public:
  explicit StreamingThread(SoundDevice& device) {
    WAVEFORMATEX format = MakePcmFormat(22050, 16, 2);
    BufferDescription d;
    d.dwFlags = DSBCAPS_CTRLVOLUME;
    d.dwBufferBytes = 2 * format.nAvgBytesPerSec;  // 2 seconds
    d.lpwfxFormat = &format;
    EXPECT_EQ(device.CreateSoundBuffer(d, &buffer_), kDsOk);
    quarterBytes_ = d.dwBufferBytes / 4;
  }

  // Until no engine thread is running.
  void Run(const std::atomic<int>& enginesRunning, Listener3D& listener) {
    ASSERT_TRUE(buffer_);
    ASSERT_EQ(buffer_->Play(DSBPLAY_LOOPING), kDsOk);
    uint32_t round = 0;
    DsVector position{};
    while (enginesRunning > 0 && !::testing::Test::HasFatalFailure()) {
      const uint32_t cursorQuarter = PlayCursorOf(*buffer_) / quarterBytes_;
      void* region = nullptr;
      uint32_t bytes = 0;
      ASSERT_EQ(buffer_->Lock(((cursorQuarter + 2) % 4) * quarterBytes_, quarterBytes_, &region, &bytes), kDsOk);
      std::memset(region, static_cast<int>(round & 0x3F), bytes);
      ASSERT_EQ(buffer_->Unlock(region, bytes), kDsOk);
      EXPECT_EQ(StatusOf(*buffer_), DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
      // The listener moves with the game's update, sometimes deferred.
      position = {static_cast<float>(round % 17), 0.5f, -static_cast<float>(round % 5)};
      const uint32_t apply = round % 3 == 0 ? DS3D_DEFERRED : DS3D_IMMEDIATE;
      ASSERT_EQ(listener.SetPosition(position.x, position.y, position.z, apply), kDsOk);
      if (round % 7 == 0) {
        ASSERT_EQ(listener.CommitDeferredSettings(), kDsOk);
      }
      lastListenerPosition_ = position;
      ++round;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  SoundBuffer& Buffer() { return *buffer_; }
  DsVector LastListenerPosition() const { return lastListenerPosition_; }

 private:
  std::shared_ptr<SoundBuffer> buffer_;
  uint32_t quarterBytes_ = 0;
  DsVector lastListenerPosition_{};
};

TEST(MixerThreads, EngineCallsRaceRender) {
  auto device = std::make_unique<MixerDevice>(std::make_unique<PacedOutput>(std::make_unique<DiscardingSink>()));
  BufferDescription primaryDescription;
  primaryDescription.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME;
  std::shared_ptr<SoundBuffer> primary;
  ASSERT_EQ(device->CreateSoundBuffer(primaryDescription, &primary), kDsOk);
  ASSERT_EQ(primary->SetFormat(MakePcmFormat(kOutputRateHz, 16, 2)), kDsOk);  // starts the render thread
  std::shared_ptr<Listener3D> listener = primary->QueryListener();
  ASSERT_TRUE(listener);

  EngineThread first(*device, 1, 8);
  EngineThread second(*device, 2, 8);
  StreamingThread streaming(*device);
  ASSERT_FALSE(::testing::Test::HasFatalFailure());

  const Clock::time_point start = Clock::now();
  std::atomic<int> enginesRunning{2};
  auto storm = [&](EngineThread& engine) {
    engine.Run(start + kStormDuration, start + kLongestStorm);
    --enginesRunning;
  };
  std::thread a(storm, std::ref(first));
  std::thread b(storm, std::ref(second));
  streaming.Run(enginesRunning, *listener);
  a.join();
  b.join();

  // The render thread goes on mixing what the storm left: nothing it writes
  // back may undo the last commands.
  ASSERT_TRUE(device->Core()->OutputRunning());
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  for (EngineThread* engine : {&first, &second})
    for (const BufferSlot& slot : engine->Slots()) slot.ExpectHolds();
  EXPECT_EQ(StatusOf(streaming.Buffer()), DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
  DS3DLISTENER listened{};
  listened.dwSize = sizeof(listened);
  ASSERT_EQ(listener->GetAllParameters(&listened), kDsOk);
  EXPECT_EQ(listened.vPosition.x, streaming.LastListenerPosition().x);
  EXPECT_EQ(listened.vPosition.z, streaming.LastListenerPosition().z);

  // Buffers released after their device stay valid and silent.
  std::vector<BufferSlot> survivors = std::move(first.Slots());
  device.reset();
  for (const BufferSlot& slot : survivors) EXPECT_EQ(slot.buffer->Play(DSBPLAY_LOOPING), kDsErrGeneric);
}

}  // namespace
}  // namespace tavrik::platform::testing
