// A device whose output fails under it: a format change on an output that
// refuses it or is gone, and an output that vanishes while playing (unplugged
// headphones, a restarted sound server). The sound card is faked at the
// output interface; the device, its mixer and its buffers are the real ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "mixer/mixer.h"
#include "outputs/audio_output.h"
#include "platform/mixer_device.h"
#include "render_fixture.h"

namespace tavrik::platform::testing {
namespace {

// What a fake sound card does and has been asked to do. The test renders
// through it as the card's thread would, and makes it fail on demand.
struct FakeCard {
  std::mutex mutex;
  Mixer* mixer = nullptr;  // while started
  WAVEFORMATEX format{};
  int startCount = 0;
  bool vanished = false;          // reports failure; no later start works
  bool refusesEverything = false;  // no start works
  std::optional<uint32_t> refusedRateHz;

  bool Started() {
    std::lock_guard lock(mutex);
    return mixer != nullptr;
  }
  uint32_t RateHz() {
    std::lock_guard lock(mutex);
    return format.nSamplesPerSec;
  }
  void Vanish() {
    std::lock_guard lock(mutex);
    vanished = true;
  }
  void RefuseRate(uint32_t rateHz) {
    std::lock_guard lock(mutex);
    refusedRateHz = rateHz;
  }
  int StartCount() {
    std::lock_guard lock(mutex);
    return startCount;
  }
  void RefuseEverything(bool refuse) {
    std::lock_guard lock(mutex);
    refusesEverything = refuse;
  }
  // frameCount frames of the 16-bit stereo mix; empty while stopped.
  std::vector<int16_t> Render(uint32_t frameCount) {
    std::lock_guard lock(mutex);
    if (!mixer) return {};
    std::vector<int16_t> samples(size_t{frameCount} * 2);
    mixer->Render(samples.data(), frameCount);
    return samples;
  }
};

class FakeOutput final : public AudioOutput {
 public:
  explicit FakeOutput(std::shared_ptr<FakeCard> card) : card_(std::move(card)) {}
  ~FakeOutput() override { Stop(); }

  DeviceResult Start(const WAVEFORMATEX& format, Mixer* mixer) override {
    std::lock_guard lock(card_->mutex);
    ++card_->startCount;
    if (card_->vanished || card_->refusesEverything || card_->refusedRateHz == format.nSamplesPerSec) {
      return kDsErrGeneric;
    }
    card_->mixer = mixer;
    card_->format = format;
    return kDsOk;
  }
  // Waits for a render in progress, as a real output's Stop does.
  void Stop() override {
    std::lock_guard lock(card_->mutex);
    card_->mixer = nullptr;
  }
  bool Failed() override {
    std::lock_guard lock(card_->mutex);
    return card_->mixer != nullptr && card_->vanished;
  }

 private:
  std::shared_ptr<FakeCard> card_;
};

// Waits up to five seconds for condition; false when it never came true.
template <typename Condition>
bool WaitFor(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

bool AllEqual(const std::vector<int16_t>& samples, int16_t value) {
  if (samples.empty()) return false;
  for (int16_t s : samples) {
    if (s != value) return false;
  }
  return true;
}

// A device over a fake card (the device the game chose) whose replacement,
// when there is one, is a second fake card (the system default).
class FailingOutputFixture : public ::testing::Test {
 protected:
  static constexpr int16_t kMixLevel = 4096 + 2048;  // two centred voices

  // False when the first SetFormat was refused.
  bool OpenDevice(bool withReplacement, const WAVEFORMATEX& format = MakePcmFormat(22050, 16, 2)) {
    DeviceCore::OutputFactory replacement;
    if (withReplacement) replacement = [card = replacementCard_] { return std::make_unique<FakeOutput>(card); };
    device_ = std::make_unique<MixerDevice>(std::make_unique<FakeOutput>(card_), std::move(replacement));
    BufferDescription description;
    description.dwFlags = DSBCAPS_PRIMARYBUFFER;
    EXPECT_EQ(device_->CreateSoundBuffer(description, &primary_), kDsOk);
    return primary_ && Succeeded(primary_->SetFormat(format));
  }

  // Two looping voices of constant level, 1000 frames long each.
  void PlayVoices() {
    for (int16_t level : {int16_t{4096}, int16_t{2048}}) {
      WAVEFORMATEX format = MakePcmFormat(22050, 16, 1);
      BufferDescription d;
      d.dwBufferBytes = 2000;
      d.lpwfxFormat = &format;
      std::shared_ptr<SoundBuffer> voice;
      ASSERT_EQ(device_->CreateSoundBuffer(d, &voice), kDsOk);
      void* region = nullptr;
      uint32_t bytes = 0;
      ASSERT_EQ(voice->Lock(0, 2000, &region, &bytes), kDsOk);
      std::fill_n(static_cast<int16_t*>(region), 1000, level);
      ASSERT_EQ(voice->Unlock(region, bytes), kDsOk);
      ASSERT_EQ(voice->Play(DSBPLAY_LOOPING), kDsOk);
      voices_.push_back(voice);
    }
  }

  std::vector<uint32_t> Cursors() {
    std::vector<uint32_t> cursors;
    for (auto& voice : voices_) cursors.push_back(RenderFixture::PlayCursor(*voice));
    return cursors;
  }

  // The notices of a change, once it has been given: the watch thread adds
  // its line just after the new output has started.
  std::vector<std::string> NoticesOnceGiven() {
    std::vector<std::string> notices;
    WaitFor([&] {
      notices = device_->TakeOutputNotices();
      return !notices.empty();
    });
    return notices;
  }

  bool AllPlaying() {
    for (auto& voice : voices_) {
      uint32_t status = 0;
      if (voice->GetStatus(&status) != kDsOk || !(status & DSBSTATUS_PLAYING)) return false;
    }
    return !voices_.empty();
  }

  std::shared_ptr<FakeCard> card_ = std::make_shared<FakeCard>();
  std::shared_ptr<FakeCard> replacementCard_ = std::make_shared<FakeCard>();
  std::unique_ptr<SoundDevice> device_;
  std::shared_ptr<SoundBuffer> primary_;
  std::vector<std::shared_ptr<SoundBuffer>> voices_;
};

using OutputFailoverThreads = FailingOutputFixture;
using DeviceRestartThreads = FailingOutputFixture;

TEST_F(OutputFailoverThreads, AVanishedDeviceGivesWayToTheDefaultAndEveryVoicePlaysOn) {
  ASSERT_TRUE(OpenDevice(true));
  PlayVoices();
  ASSERT_TRUE(card_->Started());
  // Past the voices' fade-in: the two levels summed in both channels.
  const std::vector<int16_t> first = card_->Render(2100);
  ASSERT_EQ(first.back(), kMixLevel);
  const std::vector<uint32_t> cursorsBefore = Cursors();

  card_->Vanish();
  ASSERT_TRUE(WaitFor([&] { return replacementCard_->Started(); }));
  EXPECT_FALSE(card_->Started());
  EXPECT_EQ(replacementCard_->RateHz(), 22050u);
  EXPECT_EQ(Cursors(), cursorsBefore);  // nothing was skipped meanwhile
  // The mix goes on where it stopped, at full level from the first frame.
  EXPECT_TRUE(AllEqual(replacementCard_->Render(500), kMixLevel));
  std::vector<uint32_t> cursorsAfter = Cursors();
  for (size_t i = 0; i < voices_.size(); ++i) EXPECT_EQ(cursorsAfter[i], (cursorsBefore[i] + 500 * 2) % 2000);
  EXPECT_TRUE(AllPlaying());

  // One line for the engine's log, given once.
  const std::vector<std::string> notices = NoticesOnceGiven();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_NE(notices[0].find("system default"), std::string::npos) << notices[0];
  EXPECT_TRUE(device_->TakeOutputNotices().empty());

  // Every call works on the replacement.
  EXPECT_EQ(voices_[0]->Stop(), kDsOk);
  EXPECT_EQ(voices_[0]->Play(0), kDsOk);
  EXPECT_EQ(primary_->SetFormat(MakePcmFormat(44100, 16, 2)), kDsOk);
  EXPECT_EQ(replacementCard_->RateHz(), 44100u);
}

TEST_F(OutputFailoverThreads, WithNothingToOpenTheVoicesPlayOnSilentlyUntilTheDefaultReturns) {
  ASSERT_TRUE(OpenDevice(true));
  PlayVoices();
  card_->Render(300);
  const std::vector<uint32_t> cursorsBefore = Cursors();
  replacementCard_->RefuseEverything(true);

  card_->Vanish();
  // The silent output keeps time: the voices move on in real time, so a
  // game waiting for a sound to end is not kept waiting.
  ASSERT_TRUE(WaitFor([&] { return Cursors() != cursorsBefore; }));
  EXPECT_TRUE(AllPlaying());
  std::vector<std::string> notices = NoticesOnceGiven();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_NE(notices[0].find("silently"), std::string::npos) << notices[0];

  replacementCard_->RefuseEverything(false);
  ASSERT_TRUE(WaitFor([&] { return replacementCard_->Started(); }));
  EXPECT_TRUE(AllEqual(replacementCard_->Render(500), kMixLevel));
  notices = NoticesOnceGiven();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_NE(notices[0].find("restored"), std::string::npos) << notices[0];
}

// The restart a format change makes, with an output that fails in it.
TEST_F(DeviceRestartThreads, AFormatChangeOnAFailingOutputHasAClearOutcome) {
  enum class PlaysOn { Card, Replacement, SilentOutput };
  struct Case {
    const char* what;
    bool withReplacement;
    bool refusesNewRate;
    bool vanishes;
    DeviceResult result;
    uint32_t formatRateHz;  // what the primary buffer reports afterwards
    PlaysOn playsOn;
    size_t notices;
  } cases[] = {
      {"the new format refused: the old one plays on", true, true, false, kDsErrGeneric, 22050, PlaysOn::Card, 0},
      {"the device gone: the default takes over", true, false, true, kDsOk, 44100, PlaysOn::Replacement, 1},
      {"the device gone, no replacement: silent output", false, false, true, kDsOk, 44100, PlaysOn::SilentOutput, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    card_ = std::make_shared<FakeCard>();
    replacementCard_ = std::make_shared<FakeCard>();
    voices_.clear();
    ASSERT_TRUE(OpenDevice(c.withReplacement));
    PlayVoices();
    ASSERT_EQ(card_->Render(2100).back(), kMixLevel);
    if (c.refusesNewRate) card_->RefuseRate(44100);
    if (c.vanishes) card_->Vanish();

    EXPECT_EQ(primary_->SetFormat(MakePcmFormat(44100, 16, 2)), c.result);
    WAVEFORMATEX format{};
    ASSERT_EQ(primary_->GetFormat(&format), kDsOk);
    EXPECT_EQ(format.nSamplesPerSec, c.formatRateHz);
    uint32_t status = 0;
    ASSERT_EQ(primary_->GetStatus(&status), kDsOk);
    EXPECT_TRUE(status & DSBSTATUS_PLAYING);
    EXPECT_TRUE(AllPlaying());
    switch (c.playsOn) {
      case PlaysOn::Card:
        EXPECT_EQ(card_->RateHz(), 22050u);
        EXPECT_TRUE(AllEqual(card_->Render(300), kMixLevel));
        EXPECT_EQ(replacementCard_->StartCount(), 0);
        break;
      case PlaysOn::Replacement:
        EXPECT_FALSE(card_->Started());
        ASSERT_TRUE(replacementCard_->Started());
        EXPECT_EQ(replacementCard_->RateHz(), 44100u);
        EXPECT_EQ(replacementCard_->Render(3000).back(), kMixLevel);
        break;
      case PlaysOn::SilentOutput: {
        EXPECT_FALSE(card_->Started());
        const std::vector<uint32_t> cursors = Cursors();
        EXPECT_TRUE(WaitFor([&] { return Cursors() != cursors; }));
        break;
      }
    }
    EXPECT_EQ(device_->TakeOutputNotices().size(), c.notices);
    // Releasing the device ends its output and watch thread at once.
    voices_.clear();
    primary_.reset();
    device_.reset();
  }
}

// A device that never played is refused, not replaced: the start-up probes
// skip a listed device that cannot be opened.
TEST_F(DeviceRestartThreads, AnOutputThatNeverStartedIsRefusedNotReplaced) {
  card_->RefuseEverything(true);
  EXPECT_FALSE(OpenDevice(true));
  uint32_t status = 0;
  ASSERT_EQ(primary_->GetStatus(&status), kDsOk);
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(replacementCard_->StartCount(), 0);
  EXPECT_TRUE(device_->TakeOutputNotices().empty());
}

}  // namespace
}  // namespace tavrik::platform::testing
