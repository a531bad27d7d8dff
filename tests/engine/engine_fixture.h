// Engine tests: the library's period of use with the update thread in manual
// mode (the test runs each pass), a test clock, sounds written as WAVE files
// whose samples count their own frame, and voices made under the engine lock.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "api/lifecycle.h"
#include "engine/channel_table.h"
#include "engine/engine.h"
#include "engine/engine_lifecycle.h"
#include "engine/update_thread.h"
#include "engine/voice.h"
#include "library_fixture.h"
#include "platform/clock.h"
#include "platform/driver_registry.h"
#include "platform/render_driver.h"
#include "sample/sample_store.h"

namespace tavrik::testing {

// The sample a counting sound holds at a frame: never 0, so silence shows.
inline int16_t CountingSample(uint32_t frame) { return static_cast<int16_t>(frame % 30000 + 1); }

class EngineTest : public LibraryTest {
 protected:
  static inline std::atomic<uint32_t> clockMilliseconds{1000};
  static uint32_t TestClock() { return clockMilliseconds.load(); }

  void SetUp() override {
    LibraryTest::SetUp();
    engine::SetUpdateThreadModeForTests(engine::UpdateThreadMode::Manual);
    clockMilliseconds = 1000;
    platform::SetClockSourceForTests(&TestClock);
  }

  std::shared_ptr<platform::RenderDriver> UseRenderDriver() {
    render_ = std::make_shared<platform::RenderDriver>();
    platform::InstallDriver(render_);
    return render_;
  }

  engine::Engine& E() { return engine::TheEngine(); }

  // Closes the engine and ends the period of use, for a table of cases that
  // each start afresh.
  void ResetLibraryAndEngine() {
    {
      std::lock_guard lock(engine::EngineMutex());
      engine::CloseEngine(E(), 0);
    }
    ResetLibrary();
  }

  engine::StartFailure Start(engine::EngineSettings settings = {}) {
    api::GlobalInit();
    std::lock_guard lock(engine::EngineMutex());
    engine::PrepareStart(E(), settings);
    return engine::StartEngine(E(), settings);
  }

  // A 16-bit WAVE file whose every channel holds CountingSample(frame).
  uint32_t LoadCountingSound(uint32_t frames, uint16_t channels = 1, uint32_t rateHz = 44100) {
    const std::string name = "sound" + std::to_string(soundCount_++) + ".wav";
    std::vector<int16_t> samples;
    for (uint32_t f = 0; f < frames; ++f)
      for (uint16_t c = 0; c < channels; ++c) samples.push_back(CountingSample(f));
    const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
    FILE* file = std::fopen(name.c_str(), "wb");
    EXPECT_NE(file, nullptr);
    auto u32 = [&](uint32_t v) { std::fwrite(&v, 4, 1, file); };
    auto u16 = [&](uint16_t v) { std::fwrite(&v, 2, 1, file); };
    std::fwrite("RIFF", 1, 4, file);
    u32(36 + dataBytes);
    std::fwrite("WAVEfmt ", 1, 8, file);
    u32(16);
    u16(1);
    u16(channels);
    u32(rateHz);
    u32(rateHz * channels * 2);
    u16(static_cast<uint16_t>(channels * 2));
    u16(16);
    std::fwrite("data", 1, 4, file);
    u32(dataBytes);
    std::fwrite(samples.data(), 2, samples.size(), file);
    std::fclose(file);
    const uint32_t handle = sample::Load(name.c_str(), 0, nullptr);
    EXPECT_NE(handle, 0u);
    return handle;
  }

  engine::CreateResult Play2D(engine::VoiceRequest request) {
    std::lock_guard lock(engine::EngineMutex());
    return engine::CreateVoice2D(E(), request);
  }
  engine::CreateResult Play3D(engine::VoiceRequest request) {
    std::lock_guard lock(engine::EngineMutex());
    return engine::CreateVoice3D(E(), request);
  }
  static engine::VoiceRequest Request(uint32_t sample, int32_t start = 1, int32_t loop = 0, int32_t priority = 0) {
    engine::VoiceRequest r;
    r.sample = sample;
    r.start = start;
    r.loop = loop;
    r.priority = priority;
    return r;
  }

  int32_t SlotOf(uint32_t handle) {
    std::lock_guard lock(engine::EngineMutex());
    return engine::FindChannel(E(), handle);
  }
  engine::Channel& Slot(uint32_t handle) { return E().channels.at(static_cast<size_t>(SlotOf(handle))); }

  void Pass() { engine::RunUpdatePassForTests(); }

  // The left channel of frameCount rendered frames (the primary is stereo 16-bit).
  std::vector<int16_t> RenderLeft(uint32_t frameCount) {
    std::vector<uint8_t> bytes = render_->Render(frameCount);
    std::vector<int16_t> left(frameCount);
    for (uint32_t i = 0; i < frameCount && (i * 4 + 1) < bytes.size(); ++i)
      left[i] = static_cast<int16_t>(bytes[i * 4] | (bytes[i * 4 + 1] << 8));
    return left;
  }

  // Renders in 5 ms steps with a pass after each, as the real thread would.
  std::vector<int16_t> PlayFor(uint32_t frameCount, uint32_t stepFrames = 220) {
    std::vector<int16_t> all;
    while (all.size() < frameCount) {
      const uint32_t n = std::min<uint32_t>(stepFrames, frameCount - static_cast<uint32_t>(all.size()));
      std::vector<int16_t> part = RenderLeft(n);
      all.insert(all.end(), part.begin(), part.end());
      clockMilliseconds += 5;
      Pass();
    }
    return all;
  }

  std::shared_ptr<platform::RenderDriver> render_;
  int soundCount_ = 0;
};

}  // namespace tavrik::testing
