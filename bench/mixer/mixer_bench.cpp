// Cost of mixing one second of 48 kHz stereo 16-bit output, for 16, 64 and
// 256 voices, through our mixer (render-on-demand driver) and, in the same
// run, through OpenAL Soft's loopback device:
//   2D: stereo voices at the output rate, each with its own volume and pan;
//   3D: mono 44.1 kHz voices moving around the listener (so with Doppler),
//       their positions and velocities updated every 10 ms, as a game would.
// The counter "per_voice" is the CPU time per voice and second of output.
#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "moving_voices.h"
#include "openal_second.h"
#include "platform/render_driver.h"

namespace {

using namespace tavrik::platform;
using namespace tavrik::bench;

// Mono 3D sources at 44.1 kHz differ from the 48 kHz output, so each 3D voice is rate-converted in
// every pass; 2D sources use kOutputRateHz and need no conversion.
constexpr uint32_t kSourceRate3DHz = 44100;
// Length of each voice's sound; it loops, so one second of content covers every timed second.
constexpr uint32_t kSoundSeconds = 1;

// A Tavrik device on the render-on-demand driver with one looping buffer per voice; the
// constructor builds and starts everything, and RenderOneSecond is the only timed work.
class TavrikScene {
 public:
  TavrikScene(int voiceCount, bool moving3D) : moving3D_(moving3D), motions_(voiceCount) {
    driver_ = std::make_shared<RenderDriver>();
    driver_->Open(std::nullopt, 0, DSSCL_EXCLUSIVE, &device_);
    BufferDescription primary;
    primary.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME;
    device_->CreateSoundBuffer(primary, &primary_);
    // The output format, 48 kHz 16-bit stereo, is set on the primary buffer before any voice
    // exists.
    primary_->SetFormat(MakePcmFormat(kOutputRateHz, 16, 2));
    for (int i = 0; i < voiceCount; ++i) {
      const uint16_t channels = moving3D ? 1 : 2;
      const uint32_t rate = moving3D ? kSourceRate3DHz : kOutputRateHz;
      WAVEFORMATEX format = MakePcmFormat(rate, 16, channels);
      BufferDescription d;
      d.dwFlags = moving3D ? 0x280B8 : 0x80E8;  // the engine's 3D and 2D voice flags
      // 2D: 48000 × 1 × 4 = 192000 bytes; 3D: 44100 × 1 × 2 = 88200 bytes, one second of frames
      // either way.
      d.dwBufferBytes = rate * kSoundSeconds * format.nBlockAlign;
      d.lpwfxFormat = &format;
      std::shared_ptr<SoundBuffer> buffer;
      device_->CreateSoundBuffer(d, &buffer);
      // The byte count is halved to give 16-bit samples: 96000 for a 2D voice (48000 stereo
      // frames), 44100 for a 3D one.
      std::vector<int16_t> sound = MakeSound(d.dwBufferBytes / 2, i);
      void* region = nullptr;
      uint32_t bytes = 0;
      // The whole buffer is locked; only the bytes that Lock reports are copied.
      buffer->Lock(0, d.dwBufferBytes, &region, &bytes);
      std::memcpy(region, sound.data(), bytes);
      buffer->Unlock(region, bytes);
      // Volumes cycle through 0, -100, ... -900 every ten voices, so the voices' gains differ.
      buffer->SetVolume(-(i % 10) * 100);
      if (moving3D) {
        buffers3D_.push_back(buffer->Query3DBuffer());
      } else {
        // Pans spread from -8000 (i = 0) through 0 (i = 10) to 8000 (i = 20) in steps of 800,
        // repeating every 21 voices.
        buffer->SetPan((i % 21 - 10) * 800);
      }
      buffer->Play(DSBPLAY_LOOPING);
      buffers_.push_back(std::move(buffer));
    }
  }

  void RenderOneSecond() {
    // 48000 / 480 = 100 updates, each moving the 3D voices and then rendering 480 frames (10 ms).
    for (uint32_t update = 0; update < kOutputRateHz / kUpdateFrames; ++update) {
      if (moving3D_) {
        for (size_t i = 0; i < buffers3D_.size(); ++i) {
          const Motion& m = motions_.At(update, static_cast<int>(i));
          buffers3D_[i]->SetPosition(m.position[0], m.position[1], m.position[2], DS3D_IMMEDIATE);
          buffers3D_[i]->SetVelocity(m.velocity[0], m.velocity[1], m.velocity[2], DS3D_IMMEDIATE);
        }
      }
      // The rendered block is passed to DoNotOptimize so the mixing cannot be optimised away.
      std::vector<uint8_t> out = driver_->Render(kUpdateFrames);
      benchmark::DoNotOptimize(out.data());
    }
  }

 private:
  bool moving3D_;
  MotionTable motions_;
  std::shared_ptr<RenderDriver> driver_;
  std::unique_ptr<SoundDevice> device_;
  std::shared_ptr<SoundBuffer> primary_;
  std::vector<std::shared_ptr<SoundBuffer>> buffers_;
  std::vector<std::shared_ptr<Buffer3D>> buffers3D_;
};

// The same scenes on OpenAL Soft's loopback device, rendered by alcRenderSamplesSOFT with no audio
// hardware.
class OpenAlScene {
 public:
  // resampler: -1 for OpenAL Soft's default (linear in 1.19), else the index
  // of one of its resamplers.
  OpenAlScene(int voiceCount, bool moving3D, int resampler) : moving3D_(moving3D), motions_(voiceCount) {
    device_ = alcLoopbackOpenDeviceSOFT(nullptr);
    // Output matches the Tavrik scene, 48 kHz 16-bit stereo; HRTF is off so 3D sources are panned,
    // and 256 mono plus 256 stereo sources allow the largest voice count in either mode. The list
    // ends with 0.
    const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_SHORT_SOFT,
                                 ALC_FREQUENCY, static_cast<ALCint>(kOutputRateHz), ALC_HRTF_SOFT, ALC_FALSE,
                                 ALC_MONO_SOURCES, 256, ALC_STEREO_SOURCES, 256, 0};
    context_ = alcCreateContext(device_, attributes);
    alcMakeContextCurrent(context_);
    sources_.resize(voiceCount);
    buffers_.resize(voiceCount);
    alGenSources(voiceCount, sources_.data());
    alGenBuffers(voiceCount, buffers_.data());
    for (int i = 0; i < voiceCount; ++i) {
      const uint32_t rate = moving3D ? kSourceRate3DHz : kOutputRateHz;
      const uint32_t channels = moving3D ? 1 : 2;
      std::vector<int16_t> sound = MakeSound(rate * kSoundSeconds * channels, i);
      alBufferData(buffers_[i], moving3D ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, sound.data(),
                   static_cast<ALsizei>(sound.size() * 2), static_cast<ALsizei>(rate));
      alSourcei(sources_[i], AL_BUFFER, static_cast<ALint>(buffers_[i]));
      alSourcei(sources_[i], AL_LOOPING, AL_TRUE);
      // 10^(-(i%10)·100/2000): for i = 3, 10^-0.15 ≈ 0.708, the amplitude of -3 dB, matching the
      // -300 the Tavrik scene gives SetVolume.
      alSourcef(sources_[i], AL_GAIN, std::pow(10.0f, -(i % 10) * 100 / 2000.0f));
      if (resampler >= 0) alSourcei(sources_[i], AL_SOURCE_RESAMPLER_SOFT, resampler);
      if (!moving3D) {
        // Stereo buffers are not spatialised: the 2D case.
        alSourcei(sources_[i], AL_SOURCE_RELATIVE, AL_TRUE);
        alSource3f(sources_[i], AL_POSITION, 0, 0, 0);
      }
      alSourcePlay(sources_[i]);
    }
    // One update's worth: 480 frames × 2 interleaved 16-bit channels.
    output_.resize(kUpdateFrames * 2);
  }

  // Sources go before the buffers they are attached to, and the context is made non-current before
  // it is destroyed.
  ~OpenAlScene() {
    alDeleteSources(static_cast<ALsizei>(sources_.size()), sources_.data());
    alDeleteBuffers(static_cast<ALsizei>(buffers_.size()), buffers_.data());
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context_);
    alcCloseDevice(device_);
  }

  // alGetError reports any error left by the setup calls; it is only asked once a context exists.
  bool Ready() const { return context_ != nullptr && alGetError() == AL_NO_ERROR; }

  // 2D scenes pass no motion table, so their sources stay at the listener-relative origin.
  void RenderOneSecond() { RenderOpenAlSecond(device_, moving3D_ ? &motions_ : nullptr, sources_, output_); }

 private:
  bool moving3D_;
  MotionTable motions_;
  ALCdevice* device_ = nullptr;
  ALCcontext* context_ = nullptr;
  std::vector<ALuint> sources_;
  std::vector<ALuint> buffers_;
  std::vector<int16_t> output_;
};


void BM_Tavrik_2D(benchmark::State& state) {
  TavrikScene scene(static_cast<int>(state.range(0)), false);
  for (auto _ : state) scene.RenderOneSecond();
  SetCounters(state, static_cast<int>(state.range(0)));
}

void BM_Tavrik_3DMoving(benchmark::State& state) {
  TavrikScene scene(static_cast<int>(state.range(0)), true);
  for (auto _ : state) scene.RenderOneSecond();
  SetCounters(state, static_cast<int>(state.range(0)));
}

// A scene whose device or setup failed skips rather than reporting a time.
void RunOpenAl(benchmark::State& state, bool moving3D, int resampler) {
  OpenAlScene scene(static_cast<int>(state.range(0)), moving3D, resampler);
  if (!scene.Ready()) {
    state.SkipWithError("OpenAL Soft loopback device unavailable");
    return;
  }
  for (auto _ : state) scene.RenderOneSecond();
  SetCounters(state, static_cast<int>(state.range(0)));
}

// OpenAL Soft 1.19's resampler indices: 0 point, 1 linear, 2 4-point cubic.
void BM_OpenAL_2D(benchmark::State& state) { RunOpenAl(state, false, -1); }
void BM_OpenAL_3DMoving(benchmark::State& state) { RunOpenAl(state, true, -1); }
void BM_OpenAL_3DMoving_Cubic(benchmark::State& state) { RunOpenAl(state, true, 2); }

// Each registration runs at 16, 64 and 256 voices, timed in milliseconds.
#define VOICE_COUNTS Arg(16)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_Tavrik_2D)->VOICE_COUNTS;
BENCHMARK(BM_OpenAL_2D)->VOICE_COUNTS;
BENCHMARK(BM_Tavrik_3DMoving)->VOICE_COUNTS;
BENCHMARK(BM_OpenAL_3DMoving)->VOICE_COUNTS;
BENCHMARK(BM_OpenAL_3DMoving_Cubic)->VOICE_COUNTS;

}  // namespace

BENCHMARK_MAIN();
