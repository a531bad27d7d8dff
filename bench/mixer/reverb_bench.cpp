// Cost of one second of 48 kHz stereo output for 16, 64 and 256 moving 3D
// voices that all send to one room reverb, through our mixer (EAX room and
// per-voice values on the render-on-demand driver) and, in the same run,
// through OpenAL Soft's loopback device with ALC_EXT_EFX: an EAX reverb
// effect on one auxiliary effect slot and a send from every source. Both
// rooms are the concert hall; every other voice is obstructed (a direct-path
// lowpass in OpenAL). Voices move as in mixer_bench.cpp, their positions and
// velocities updated every 10 ms. "per_voice" is the CPU time per voice and
// second of output.
#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/efx-presets.h>
#include <AL/efx.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "mixer/eax_environments.h"
#include "mixer/eax_properties.h"
#include "moving_voices.h"
#include "openal_second.h"
#include "platform/render_driver.h"

namespace {

using namespace tavrik::platform;
using namespace tavrik::bench;

// Mono 44.1 kHz sources, rate-converted to the 48 kHz output as in the moving 3D scene.
constexpr uint32_t kSourceRateHz = 44100;
// Environment index passed to EaxEnvironment for the Tavrik room; the OpenAL scene uses the EFX
// concert-hall preset instead.
constexpr uint32_t kConcertHall = 7;

// Tavrik scene: every voice a looping mono 3D buffer with EAX buffer values, the room set once
// through a property set; RenderOneSecond moves the voices and renders.
class TavrikRoomScene {
 public:
  explicit TavrikRoomScene(int voiceCount) : motions_(voiceCount) {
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
      // 44100 frames × 2 bytes = 88200 bytes, one second of mono 16-bit sound.
      d.dwBufferBytes = kSourceRateHz * format.nBlockAlign;
      d.lpwfxFormat = &format;
      std::shared_ptr<SoundBuffer> buffer;
      device_->CreateSoundBuffer(d, &buffer);
      std::vector<int16_t> sound = MakeSound(d.dwBufferBytes / 2, i);
      void* region = nullptr;
      uint32_t bytes = 0;
      buffer->Lock(0, d.dwBufferBytes, &region, &bytes);
      std::memcpy(region, sound.data(), bytes);
      buffer->Unlock(region, bytes);
      buffer->SetVolume(-(i % 10) * 100);
      // Each voice's property set carries its EAX values; voice 0's also carries the room.
      auto set = buffer->QueryPropertySet();
      // The listener record is sent once, through voice 0 only, so with no voices the scene has no
      // room.
      if (i == 0) {
        const EaxListener3& hall = EaxEnvironment(kConcertHall);
        set->Set(DSPROPSETID_EAX30_ListenerProperties, 1, nullptr, 0, &hall, sizeof(hall));
      }
      // Odd voices get obstruction -1000, the counterpart of the lowpass on odd OpenAL sources;
      // even voices keep the defaults.
      EaxBuffer3 values = DefaultEaxBuffer();
      if (i % 2) values.obstruction = -1000;
      set->Set(DSPROPSETID_EAX30_BufferProperties, 1, nullptr, 0, &values, sizeof(values));
      // The 3D interface is kept so positions and velocities can be set at each update.
      buffers3D_.push_back(buffer->Query3DBuffer());
      buffer->Play(DSBPLAY_LOOPING);
      buffers_.push_back(std::move(buffer));
    }
  }

  void RenderOneSecond() {
    // 100 updates of 480 frames: every voice is moved to its precomputed place, then 10 ms are
    // rendered.
    for (uint32_t update = 0; update < kOutputRateHz / kUpdateFrames; ++update) {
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
  MotionTable motions_;
  std::shared_ptr<RenderDriver> driver_;
  std::unique_ptr<SoundDevice> device_;
  std::shared_ptr<SoundBuffer> primary_;
  std::vector<std::shared_ptr<SoundBuffer>> buffers_;
  std::vector<std::shared_ptr<Buffer3D>> buffers3D_;
};

// OpenAL scene: one EAX reverb effect in one auxiliary slot, every source sending to it, odd
// sources also through a lowpass on their direct path.
class OpenAlRoomScene {
 public:
  OpenAlRoomScene(int voiceCount, int resampler) : motions_(voiceCount) {
    device_ = alcLoopbackOpenDeviceSOFT(nullptr);
    // Without the loopback device or EFX the constructor stops here; context_ stays null, so Ready
    // is false and the destructor only closes an open device.
    if (!device_ || !alcIsExtensionPresent(device_, "ALC_EXT_EFX")) return;
    // One auxiliary send per source is requested, as each source feeds only the one slot; HRTF is
    // off to keep the direct path panned.
    const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_SHORT_SOFT,
                                 ALC_FREQUENCY, static_cast<ALCint>(kOutputRateHz), ALC_HRTF_SOFT, ALC_FALSE,
                                 ALC_MONO_SOURCES, 256, ALC_STEREO_SOURCES, 256, ALC_MAX_AUXILIARY_SENDS, 1, 0};
    context_ = alcCreateContext(device_, attributes);
    alcMakeContextCurrent(context_);

    // Every preset field is set on the effect one call at a time; a field left out would keep the
    // EAX reverb default.
    const EFXEAXREVERBPROPERTIES hall = EFX_REVERB_PRESET_CONCERTHALL;
    alGenEffects(1, &effect_);
    alEffecti(effect_, AL_EFFECT_TYPE, AL_EFFECT_EAXREVERB);
    alEffectf(effect_, AL_EAXREVERB_DENSITY, hall.flDensity);
    alEffectf(effect_, AL_EAXREVERB_DIFFUSION, hall.flDiffusion);
    alEffectf(effect_, AL_EAXREVERB_GAIN, hall.flGain);
    alEffectf(effect_, AL_EAXREVERB_GAINHF, hall.flGainHF);
    alEffectf(effect_, AL_EAXREVERB_GAINLF, hall.flGainLF);
    alEffectf(effect_, AL_EAXREVERB_DECAY_TIME, hall.flDecayTime);
    alEffectf(effect_, AL_EAXREVERB_DECAY_HFRATIO, hall.flDecayHFRatio);
    alEffectf(effect_, AL_EAXREVERB_DECAY_LFRATIO, hall.flDecayLFRatio);
    alEffectf(effect_, AL_EAXREVERB_REFLECTIONS_GAIN, hall.flReflectionsGain);
    alEffectf(effect_, AL_EAXREVERB_REFLECTIONS_DELAY, hall.flReflectionsDelay);
    alEffectfv(effect_, AL_EAXREVERB_REFLECTIONS_PAN, hall.flReflectionsPan);
    alEffectf(effect_, AL_EAXREVERB_LATE_REVERB_GAIN, hall.flLateReverbGain);
    alEffectf(effect_, AL_EAXREVERB_LATE_REVERB_DELAY, hall.flLateReverbDelay);
    alEffectfv(effect_, AL_EAXREVERB_LATE_REVERB_PAN, hall.flLateReverbPan);
    alEffectf(effect_, AL_EAXREVERB_ECHO_TIME, hall.flEchoTime);
    alEffectf(effect_, AL_EAXREVERB_ECHO_DEPTH, hall.flEchoDepth);
    alEffectf(effect_, AL_EAXREVERB_MODULATION_TIME, hall.flModulationTime);
    alEffectf(effect_, AL_EAXREVERB_MODULATION_DEPTH, hall.flModulationDepth);
    alEffectf(effect_, AL_EAXREVERB_AIR_ABSORPTION_GAINHF, hall.flAirAbsorptionGainHF);
    alEffectf(effect_, AL_EAXREVERB_HFREFERENCE, hall.flHFReference);
    alEffectf(effect_, AL_EAXREVERB_LFREFERENCE, hall.flLFReference);
    alEffectf(effect_, AL_EAXREVERB_ROOM_ROLLOFF_FACTOR, hall.flRoomRolloffFactor);
    alEffecti(effect_, AL_EAXREVERB_DECAY_HFLIMIT, hall.iDecayHFLimit);
    alGenAuxiliaryEffectSlots(1, &slot_);
    // Attaching copies the effect's properties into the slot, so all of them are set first;
    // changing the effect afterwards would not reach the slot.
    alAuxiliaryEffectSloti(slot_, AL_EFFECTSLOT_EFFECT, static_cast<ALint>(effect_));

    // Obstruction of -10 dB at the highs on the direct path.
    alGenFilters(1, &obstruction_);
    alFilteri(obstruction_, AL_FILTER_TYPE, AL_FILTER_LOWPASS);
    // A gain of 1 leaves the lows untouched, so only the highs are cut.
    alFilterf(obstruction_, AL_LOWPASS_GAIN, 1.0f);
    // 0.3162 ≈ 10^(-0.5), the amplitude of -10 dB.
    alFilterf(obstruction_, AL_LOWPASS_GAINHF, 0.3162f);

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
      // Same gains as the Tavrik volumes: for i = 5, 10^-0.25 ≈ 0.562, the amplitude of -5 dB.
      alSourcef(sources_[i], AL_GAIN, std::pow(10.0f, -(i % 10) * 100 / 2000.0f));
      if (resampler >= 0) alSourcei(sources_[i], AL_SOURCE_RESAMPLER_SOFT, resampler);
      // Send 0 goes to the reverb slot unfiltered, so obstructed sources still reach the room at
      // full level.
      alSource3i(sources_[i], AL_AUXILIARY_SEND_FILTER, static_cast<ALint>(slot_), 0, AL_FILTER_NULL);
      // The filter is set up before this loop, since a source takes the filter's settings when it
      // is attached.
      if (i % 2) alSourcei(sources_[i], AL_DIRECT_FILTER, static_cast<ALint>(obstruction_));
      alSourcePlay(sources_[i]);
    }
    output_.resize(kUpdateFrames * 2);
  }

  // Sources are deleted first, while they still refer to the slot and the filter; then the filter,
  // the slot and the effect it holds.
  ~OpenAlRoomScene() {
    if (context_) {
      alDeleteSources(static_cast<ALsizei>(sources_.size()), sources_.data());
      alDeleteBuffers(static_cast<ALsizei>(buffers_.size()), buffers_.data());
      alDeleteFilters(1, &obstruction_);
      alDeleteAuxiliaryEffectSlots(1, &slot_);
      alDeleteEffects(1, &effect_);
      alcMakeContextCurrent(nullptr);
      alcDestroyContext(context_);
    }
    if (device_) alcCloseDevice(device_);
  }

  // Any AL error left by the effect, filter or source setup makes the scene skip.
  bool Ready() const { return context_ != nullptr && alGetError() == AL_NO_ERROR; }

  void RenderOneSecond() { RenderOpenAlSecond(device_, &motions_, sources_, output_); }

 private:
  MotionTable motions_;
  ALCdevice* device_ = nullptr;
  ALCcontext* context_ = nullptr;
  ALuint effect_ = 0, slot_ = 0, obstruction_ = 0;
  std::vector<ALuint> sources_;
  std::vector<ALuint> buffers_;
  std::vector<int16_t> output_;
};

void BM_Tavrik_3DRoom(benchmark::State& state) {
  TavrikRoomScene scene(static_cast<int>(state.range(0)));
  for (auto _ : state) scene.RenderOneSecond();
  SetCounters(state, static_cast<int>(state.range(0)));
}

// resampler -1 leaves OpenAL Soft's default; otherwise it is set on every source.
void RunOpenAl(benchmark::State& state, int resampler) {
  OpenAlRoomScene scene(static_cast<int>(state.range(0)), resampler);
  if (!scene.Ready()) {
    state.SkipWithError("OpenAL Soft loopback device with EFX unavailable");
    return;
  }
  for (auto _ : state) scene.RenderOneSecond();
  SetCounters(state, static_cast<int>(state.range(0)));
}

// OpenAL Soft 1.19's resampler indices: 0 point, 1 linear, 2 4-point cubic
// (ours is 4-point cubic).
void BM_OpenAL_3DRoom(benchmark::State& state) { RunOpenAl(state, -1); }
void BM_OpenAL_3DRoom_Cubic(benchmark::State& state) { RunOpenAl(state, 2); }

// Each benchmark runs at 16, 64 and 256 voices, timed in milliseconds.
#define VOICE_COUNTS Arg(16)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_Tavrik_3DRoom)->VOICE_COUNTS;
BENCHMARK(BM_OpenAL_3DRoom)->VOICE_COUNTS;
BENCHMARK(BM_OpenAL_3DRoom_Cubic)->VOICE_COUNTS;

}  // namespace

BENCHMARK_MAIN();
