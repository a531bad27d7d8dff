// Cost of one second of 48 kHz stereo output for 16, 64 and 256 moving 3D
// voices heard through head responses: our mixer with 3D algorithm 2 (the
// whole measured response) and 3 (the light one), against OpenAL Soft's HRTF
// mixing on its loopback device with its default data set. Voices are mono
// 44.1 kHz sounds circling the listener, their positions and velocities
// updated every 10 ms as a game would. The counter "per_voice" is the CPU
// time per voice and second of output. The same scene with the panned 3D
// algorithm (0) gives what a 3D voice costs before any head response: the
// source read, resampled and mixed, its distance, cone and Doppler; an HRTF
// algorithm's own cost is its figure less that one.
#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "hrtf/hrtf_data.h"
#include "moving_voices.h"
#include "openal_second.h"
#include "platform/render_driver.h"

namespace {

using namespace tavrik::platform;
using namespace tavrik::bench;

constexpr uint32_t kSourceRateHz = 44100;

// Voice i circles the listener at its own radius, speed and height, so its
// direction changes at every update.
Motion CirclingAtHeight(int voice, double t) {
  const double radius = 2.0 + voice % 11;
  const double angular = 1.0 + 0.2 * (voice % 9);  // radians per second
  const double a = angular * t + voice * 0.41;
  const double height = std::sin(0.7 * t + voice);
  return {{static_cast<float>(radius * std::cos(a)), static_cast<float>(height), static_cast<float>(radius * std::sin(a))},
          {static_cast<float>(-radius * angular * std::sin(a)), static_cast<float>(0.7 * std::cos(0.7 * t + voice)),
           static_cast<float>(radius * angular * std::cos(a))}};
}


class TavrikScene {
 public:
  TavrikScene(int voiceCount, const Guid& algorithm) : motions_(voiceCount, CirclingAtHeight) {
    driver_ = std::make_shared<RenderDriver>();
    driver_->Open(std::nullopt, 0, DSSCL_EXCLUSIVE, &device_);
    BufferDescription primary;
    primary.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME;
    device_->CreateSoundBuffer(primary, &primary_);
    primary_->SetFormat(MakePcmFormat(kOutputRateHz, 16, 2));
    for (int i = 0; i < voiceCount; ++i) {
      WAVEFORMATEX format = MakePcmFormat(kSourceRateHz, 16, 1);
      BufferDescription d;
      d.dwFlags = 0x280B8;  // the engine's 3D voice flags
      d.dwBufferBytes = kSourceRateHz * format.nBlockAlign;
      d.lpwfxFormat = &format;
      d.guid3DAlgorithm = algorithm;
      std::shared_ptr<SoundBuffer> buffer;
      if (device_->CreateSoundBuffer(d, &buffer) != kDsOk) return;
      std::vector<int16_t> sound = MakeSound(d.dwBufferBytes / 2, i);
      void* region = nullptr;
      uint32_t bytes = 0;
      buffer->Lock(0, d.dwBufferBytes, &region, &bytes);
      std::memcpy(region, sound.data(), bytes);
      buffer->Unlock(region, bytes);
      buffer->SetVolume(-(i % 10) * 100);
      buffers3D_.push_back(buffer->Query3DBuffer());
      buffer->Play(DSBPLAY_LOOPING);
      buffers_.push_back(std::move(buffer));
    }
    ready_ = true;
  }

  bool Ready() const { return ready_; }

  void RenderOneSecond() {
    for (uint32_t update = 0; update < kUpdatesPerSecond; ++update) {
      for (size_t i = 0; i < buffers3D_.size(); ++i) {
        const Motion& m = motions_.At(update, static_cast<int>(i));
        buffers3D_[i]->SetPosition(m.position[0], m.position[1], m.position[2], DS3D_IMMEDIATE);
        buffers3D_[i]->SetVelocity(m.velocity[0], m.velocity[1], m.velocity[2], DS3D_IMMEDIATE);
      }
      std::vector<uint8_t> out = driver_->Render(kUpdateFrames);
      benchmark::DoNotOptimize(out.data());
    }
  }

 private:
  bool ready_ = false;
  MotionTable motions_;
  std::shared_ptr<RenderDriver> driver_;
  std::unique_ptr<SoundDevice> device_;
  std::shared_ptr<SoundBuffer> primary_;
  std::vector<std::shared_ptr<SoundBuffer>> buffers_;
  std::vector<std::shared_ptr<Buffer3D>> buffers3D_;
};

class OpenAlScene {
 public:
  explicit OpenAlScene(int voiceCount) : motions_(voiceCount, CirclingAtHeight) {
    device_ = alcLoopbackOpenDeviceSOFT(nullptr);
    if (!device_) return;
    const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_SHORT_SOFT,
                                 ALC_FREQUENCY, static_cast<ALCint>(kOutputRateHz), ALC_HRTF_SOFT, ALC_TRUE,
                                 ALC_MONO_SOURCES, 256, ALC_STEREO_SOURCES, 0, 0};
    context_ = alcCreateContext(device_, attributes);
    if (!context_) return;
    alcMakeContextCurrent(context_);
    ALCint hrtfStatus = 0;
    alcGetIntegerv(device_, ALC_HRTF_STATUS_SOFT, 1, &hrtfStatus);
    hrtfOn_ = hrtfStatus == ALC_HRTF_ENABLED_SOFT;
    sources_.resize(voiceCount);
    buffers_.resize(voiceCount);
    alGenSources(voiceCount, sources_.data());
    alGenBuffers(voiceCount, buffers_.data());
    for (int i = 0; i < voiceCount; ++i) {
      std::vector<int16_t> sound = MakeSound(kSourceRateHz, i);
      alBufferData(buffers_[i], AL_FORMAT_MONO16, sound.data(), static_cast<ALsizei>(sound.size() * 2),
                   static_cast<ALsizei>(kSourceRateHz));
      alSourcei(sources_[i], AL_BUFFER, static_cast<ALint>(buffers_[i]));
      alSourcei(sources_[i], AL_LOOPING, AL_TRUE);
      alSourcef(sources_[i], AL_GAIN, std::pow(10.0f, -(i % 10) * 100 / 2000.0f));
      alSourcePlay(sources_[i]);
    }
    output_.resize(kUpdateFrames * 2);
  }

  ~OpenAlScene() {
    if (context_) {
      alDeleteSources(static_cast<ALsizei>(sources_.size()), sources_.data());
      alDeleteBuffers(static_cast<ALsizei>(buffers_.size()), buffers_.data());
      alcMakeContextCurrent(nullptr);
      alcDestroyContext(context_);
    }
    if (device_) alcCloseDevice(device_);
  }

  bool Ready() const { return context_ != nullptr && hrtfOn_ && alGetError() == AL_NO_ERROR; }

  void RenderOneSecond() { RenderOpenAlSecond(device_, &motions_, sources_, output_); }

 private:
  MotionTable motions_;
  ALCdevice* device_ = nullptr;
  ALCcontext* context_ = nullptr;
  bool hrtfOn_ = false;
  std::vector<ALuint> sources_;
  std::vector<ALuint> buffers_;
  std::vector<int16_t> output_;
};


void RunTavrik(benchmark::State& state, const Guid& algorithm) {
  TavrikScene scene(static_cast<int>(state.range(0)), algorithm);
  if (!scene.Ready()) {
    state.SkipWithError("the 3D algorithm is unavailable (no HRTF data?)");
    return;
  }
  for (auto _ : state) scene.RenderOneSecond();
  SetCounters(state, static_cast<int>(state.range(0)));
}

void BM_Tavrik_Panned(benchmark::State& state) { RunTavrik(state, DS3DALG_DEFAULT); }
void BM_Tavrik_HrtfFull(benchmark::State& state) { RunTavrik(state, DS3DALG_HRTF_FULL); }
void BM_Tavrik_HrtfLight(benchmark::State& state) { RunTavrik(state, DS3DALG_HRTF_LIGHT); }

void BM_OpenAL_Hrtf(benchmark::State& state) {
  OpenAlScene scene(static_cast<int>(state.range(0)));
  if (!scene.Ready()) {
    state.SkipWithError("OpenAL Soft loopback device with HRTF unavailable");
    return;
  }
  for (auto _ : state) scene.RenderOneSecond();
  SetCounters(state, static_cast<int>(state.range(0)));
}

// Loading the data set at the output rate, as the first HRTF voice of a
// device does: the file read and every response resampled and transformed.
void BM_HrtfDataLoad(benchmark::State& state) {
  for (auto _ : state) {
    HrtfDataSet::SetDataPathForTests("");  // drops the sets built so far
    if (!HrtfDataSet::ForRate(kOutputRateHz)) {
      state.SkipWithError("no HRTF data");
      return;
    }
  }
}
BENCHMARK(BM_HrtfDataLoad)->Unit(benchmark::kMillisecond);

#define VOICE_COUNTS Arg(16)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_Tavrik_Panned)->VOICE_COUNTS;
BENCHMARK(BM_Tavrik_HrtfFull)->VOICE_COUNTS;
BENCHMARK(BM_Tavrik_HrtfLight)->VOICE_COUNTS;
BENCHMARK(BM_OpenAL_Hrtf)->VOICE_COUNTS;

}  // namespace

BENCHMARK_MAIN();
