// Tests of the play and channel exports: the engine started through
// TAVRIK_Init on the render-on-demand driver, the update thread in manual
// mode (the test runs each pass and renders the output itself), sounds
// written as WAVE files and loaded through TAVRIK_Sample_LoadFile.
#pragma once

#include <gtest/gtest.h>
#include <tavrik/tavrik.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "../engine/engine_fixture.h"
#include "../source/wave_bytes.h"
#include "api/error_names.h"

namespace tavrik::testing {

// A handle that names no voice in a fresh table.
inline constexpr int32_t kNoVoice = 0x7705;

class VoiceExportTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    UseRenderDriver();
    ASSERT_EQ(TAVRIK_Init(nullptr), 1);
  }

  std::string WriteFile(const std::string& name, const test::Bytes& bytes) {
    std::FILE* file = std::fopen(name.c_str(), "wb");
    EXPECT_NE(file, nullptr);
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    return name;
  }

  // 16-bit samples, interleaved, as a WAVE file loaded into the store.
  int32_t LoadSamples(const std::vector<int16_t>& samples, uint16_t channels = 1, uint32_t rateHz = 44100,
                      const SampleDefault* defaults = nullptr, std::string name = "") {
    if (name.empty()) name = "sound" + std::to_string(soundCount_++) + ".wav";
    test::Bytes data(samples.size() * 2);
    for (size_t i = 0; i < samples.size(); ++i) {
      data[2 * i] = static_cast<uint8_t>(samples[i]);
      data[2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(samples[i]) >> 8);
    }
    WriteFile(name, test::PcmWave(channels, rateHz, 16, data));
    const int32_t handle = TAVRIK_Sample_LoadFile(name.c_str(), 0, defaults);
    EXPECT_GT(handle, 0) << name;
    return handle;
  }

  // A mono sound whose frame f holds CountingSample(f).
  int32_t LoadCounting(uint32_t frames, uint32_t rateHz = 44100, const SampleDefault* defaults = nullptr) {
    std::vector<int16_t> samples(frames);
    for (uint32_t f = 0; f < frames; ++f) samples[f] = CountingSample(f);
    return LoadSamples(samples, 1, rateHz, defaults);
  }

  // A 2D voice at unity gain, centre pan, from the sample's own rate.
  int32_t Play(int32_t sample, int32_t start = 1, int32_t loop = 0, int32_t group = 0) {
    const int32_t channel = TAVRIK_Sample_PlayEx(sample, loop, group, start, 0, 100, 0, 50);
    EXPECT_GT(channel, 0);
    return channel;
  }
  int32_t Play3DAt(int32_t sample, Vector3 position, int32_t start = 1) {
    const int32_t channel = TAVRIK_Sample_Play3DEx(sample, 0, 0, start, &position, nullptr, 0, 100, 0, 1.0f, 1000.0f);
    EXPECT_GT(channel, 0);
    return channel;
  }

  // Both channels of frameCount rendered frames, rendered in 5 ms steps with
  // an update pass after each, as the real thread would.
  struct Stereo {
    std::vector<int16_t> left, right;
  };
  Stereo RenderStereo(uint32_t frameCount, uint32_t stepFrames = 220) {
    Stereo out;
    while (out.left.size() < frameCount) {
      const uint32_t n = std::min<uint32_t>(stepFrames, frameCount - static_cast<uint32_t>(out.left.size()));
      const std::vector<uint8_t> bytes = render_->Render(n);
      for (uint32_t i = 0; i < n; ++i) {
        out.left.push_back(i * 4 + 1 < bytes.size() ? static_cast<int16_t>(bytes[i * 4] | (bytes[i * 4 + 1] << 8)) : 0);
        out.right.push_back(i * 4 + 3 < bytes.size() ? static_cast<int16_t>(bytes[i * 4 + 2] | (bytes[i * 4 + 3] << 8))
                                                     : 0);
      }
      clockMilliseconds += 5;
      Pass();
    }
    return out;
  }

  // The log's call lines without their stamps, from a mark on.
  size_t Mark() { return CallLines().size(); }
  std::vector<std::string> LinesSince(size_t mark) {
    const std::vector<std::string> all = CallLines();
    std::vector<std::string> lines;
    for (size_t i = mark; i < all.size(); ++i) lines.push_back(WithoutStamp(all[i]));
    return lines;
  }

  static std::string ErrorLine(int32_t code) { return std::string("\t\terror = ") + api::ErrorName(code); }
};

}  // namespace tavrik::testing
