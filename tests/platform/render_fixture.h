// Test helpers: a device of the render-on-demand driver with a primary buffer
// at a chosen format, secondary buffers filled from sample vectors, and the
// rendered output decoded to floats.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/render_driver.h"

namespace tavrik::platform::testing {

// Opens a device of the render-on-demand driver, with a primary buffer at a chosen format and its
// 3D listener, then fills secondary 16-bit PCM buffers from sample vectors and decodes rendered
// output to floats for tests to check. SetUp opens a 48 kHz 16-bit stereo device, and OpenDevice
// can be called again to replace it. Render expects a 16-bit stereo primary format, four bytes per
// frame, and returns the left and right channels as separate vectors.
struct StereoFrames {
  std::vector<float> left;
  std::vector<float> right;
};

class RenderFixture : public ::testing::Test {
 public:
  static uint32_t PlayCursor(SoundBuffer& buffer) {
    // Only the play cursor is returned; the write cursor is read and discarded.
    uint32_t play = 0, write = 0;
    EXPECT_EQ(buffer.GetCurrentPosition(&play, &write), kDsOk);
    return play;
  }

 protected:
  void SetUp() override { OpenDevice(48000, 16, 2); }

  void OpenDevice(uint32_t rateHz, uint16_t bits, uint16_t channels) {
    // The fixture's references to the old listener, primary buffer and device are dropped,
    // dependents first, before the new driver replaces the old one.
    listener_.reset();
    primary_.reset();
    device_.reset();
    driver_ = std::make_shared<RenderDriver>();
    ASSERT_EQ(driver_->Open(std::nullopt, 0, DSSCL_EXCLUSIVE, &device_), kDsOk);
    BufferDescription primary;
    primary.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME;
    ASSERT_EQ(device_->CreateSoundBuffer(primary, &primary_), kDsOk);
    ASSERT_EQ(primary_->SetFormat(MakePcmFormat(rateHz, bits, channels)), kDsOk);
    listener_ = primary_->QueryListener();
    ASSERT_TRUE(listener_);
  }

  // A secondary buffer holding samples (interleaved when stereo) in the given
  // format, with every control.
  std::shared_ptr<SoundBuffer> MakeBuffer(const std::vector<int16_t>& samples, uint32_t rateHz, uint16_t channels,
                                          uint32_t extraFlags = 0) {
    WAVEFORMATEX format = MakePcmFormat(rateHz, 16, channels);
    BufferDescription d;
    d.dwFlags = DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLFREQUENCY | extraFlags;
    // Pan control is added only when the buffer is not 3D, and dwBufferBytes counts two bytes per
    // 16-bit sample.
    if (!(extraFlags & DSBCAPS_CTRL3D)) d.dwFlags |= DSBCAPS_CTRLPAN;
    d.dwBufferBytes = static_cast<uint32_t>(samples.size() * 2);
    d.lpwfxFormat = &format;
    std::shared_ptr<SoundBuffer> buffer;
    EXPECT_EQ(device_->CreateSoundBuffer(d, &buffer), kDsOk);
    if (buffer) Fill(*buffer, samples);
    return buffer;
  }

  static void Fill(SoundBuffer& buffer, const std::vector<int16_t>& samples, uint32_t offsetBytes = 0) {
    void* region = nullptr;
    uint32_t regionBytes = 0;
    const uint32_t bytes = static_cast<uint32_t>(samples.size() * 2);
    ASSERT_EQ(buffer.Lock(offsetBytes, bytes, &region, &regionBytes), kDsOk);
    // The lock must return one region of the full length, so offsetBytes plus the samples' bytes
    // must fit in the buffer without wrapping.
    ASSERT_EQ(regionBytes, bytes);
    std::memcpy(region, samples.data(), bytes);
    ASSERT_EQ(buffer.Unlock(region, regionBytes), kDsOk);
  }

  static std::vector<int16_t> Constant(size_t count, int16_t value) { return std::vector<int16_t>(count, value); }

  // With cyclesPerFrame 0.25 and the default amplitude, the samples run 0, 16000, 0, -16000.
  static std::vector<int16_t> Sine(size_t frameCount, double cyclesPerFrame, double amplitude = 16000.0) {
    std::vector<int16_t> s(frameCount);
    for (size_t i = 0; i < frameCount; ++i)
      s[i] = static_cast<int16_t>(std::lround(amplitude * std::sin(2.0 * M_PI * cyclesPerFrame * i)));
    return s;
  }

  // Renders frameCount frames of a 16-bit stereo output.
  StereoFrames Render(uint32_t frameCount) {
    std::vector<uint8_t> bytes = driver_->Render(frameCount);
    StereoFrames out;
    EXPECT_EQ(bytes.size(), frameCount * 4u);
    // Each four-byte frame holds a left int16 then a right one; a raw 16384 decodes to 0.5.
    for (size_t i = 0; i + 3 < bytes.size(); i += 4) {
      int16_t l, r;
      std::memcpy(&l, &bytes[i], 2);
      std::memcpy(&r, &bytes[i + 2], 2);
      out.left.push_back(l / 32768.0f);
      out.right.push_back(r / 32768.0f);
    }
    return out;
  }

  // Mean of the last frames of a render, after any gain ramp has settled.
  static float SettledMean(const std::vector<float>& v, size_t lastFrames = 128) {
    double sum = 0.0;
    // v must hold at least lastFrames values; 128 values of 0.25 give a mean of 0.25.
    for (size_t i = v.size() - lastFrames; i < v.size(); ++i) sum += v[i];
    return static_cast<float>(sum / lastFrames);
  }

  std::shared_ptr<RenderDriver> driver_;
  std::unique_ptr<SoundDevice> device_;
  std::shared_ptr<SoundBuffer> primary_;
  std::shared_ptr<Listener3D> listener_;
};

}  // namespace tavrik::platform::testing
