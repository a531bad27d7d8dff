/*
 * Converts a voice's 8-bit or 16-bit PCM to floats and adds voices into an interleaved float mix.
 * GatherFrames fills a block with converted frames, wrapping or zero-filling at the buffer's
 * edges, and MixResampled interpolates that block into the mix. MixDirect and MixDirectPcm16 add
 * frames that are already at the output rate. Every mixer goes through ForEachGainRun, which mixes
 * a ramping run, then a constant run, and advances the GainRamp.
 */
#include "mixer/voice_renderer.h"

#include <algorithm>

#include "dsp/catmull_rom.h"
#include "dsp/vector_kernels.h"

namespace tavrik::platform {
namespace {

constexpr float kScale16 = 1.0f / 32768.0f;
// 8-bit samples are unsigned with silence at 128, so they are offset by 128 before this scale: 0
// becomes -1.0 and 255 becomes about 0.992.
constexpr float kScale8 = 1.0f / 128.0f;

// Converts a contiguous run of frames that lies inside the buffer, keeping
// its channels or averaging stereo to mono (outChannels 1).
void ConvertRun(const Voice& voice, uint32_t firstFrame, uint32_t frameCount, uint32_t outChannels, float* out) {
  const uint32_t channels = voice.format.nChannels;
  const uint8_t* bytes = voice.data.get() + static_cast<size_t>(firstFrame) * voice.format.nBlockAlign;
  if (voice.format.wBitsPerSample == 16) {
    const int16_t* s = reinterpret_cast<const int16_t*>(bytes);
    if (channels == outChannels) {
      const uint32_t n = frameCount * channels;
      for (uint32_t i = 0; i < n; ++i) out[i] = s[i] * kScale16;
    } else {
      // Treats the voice as stereo: each pair of samples is summed and halved in one multiply,
      // giving one mono frame.
      for (uint32_t i = 0; i < frameCount; ++i) out[i] = (s[2 * i] + s[2 * i + 1]) * (0.5f * kScale16);
    }
  } else {
    const uint8_t* s = bytes;
    if (channels == outChannels) {
      const uint32_t n = frameCount * channels;
      for (uint32_t i = 0; i < n; ++i) out[i] = (static_cast<int>(s[i]) - 128) * kScale8;
    } else {
      for (uint32_t i = 0; i < frameCount; ++i)
        out[i] = (static_cast<int>(s[2 * i]) + static_cast<int>(s[2 * i + 1]) - 256) * (0.5f * kScale8);
    }
  }
}

}  // namespace

void GatherFrames(const Voice& voice, int64_t firstFrame, uint32_t frameCount, bool looping,
                  uint32_t outChannels, float* out) {
  const int64_t length = voice.frameCount;
  int64_t frame = firstFrame;
  uint32_t done = 0;
  while (done < frameCount) {
    uint32_t remaining = frameCount - done;
    float* dest = out + static_cast<size_t>(done) * outChannels;
    int64_t inside = frame;
    if (looping) {
      // Looping maps any frame, negative ones included, into 0..length-1. With length 100, frame
      // -3 gives -3 % 100 = -3, then 97, so the interpolator's frame before the start reads the
      // buffer's end.
      inside = frame % length;
      if (inside < 0) inside += length;
    }
    if (inside < 0 || inside >= length) {
      // Silence before the start or after the end of a one-shot buffer.
      uint32_t run = remaining;
      // Before the start, only the frames up to frame 0 are zeroed (frame -3 zeroes 3), and the
      // next pass converts from frame 0. Past the end, the whole remainder is silence.
      if (inside < 0) run = static_cast<uint32_t>(std::min<int64_t>(remaining, -inside));
      std::fill(dest, dest + static_cast<size_t>(run) * outChannels, 0.0f);
      done += run;
      frame += run;
      continue;
    }
    uint32_t run = static_cast<uint32_t>(std::min<int64_t>(remaining, length - inside));
    ConvertRun(voice, static_cast<uint32_t>(inside), run, outChannels, dest);
    done += run;
    frame += run;
  }
}

void RetargetRamp(GainRamp* ramp, float left, float right, uint32_t rampFrames) {
  ramp->side[0].Retarget(left, rampFrames);
  ramp->side[1].Retarget(right, rampFrames);
}

namespace {

// Splits frameCount frames into the ramping part and the constant part and
// calls mixRun(firstFrame, count, gains) for each.
template <typename MixRun>
void ForEachGainRun(GainRamp* ramp, uint32_t frameCount, MixRun mixRun) {
  RampedValue& left = ramp->side[0];
  RampedValue& right = ramp->side[1];
  // Only the left side's count is read; RetargetRamp starts both sides with the same rampFrames,
  // so they finish together.
  const uint32_t rampCount = std::min(frameCount, left.framesLeft);  // the sides ramp together
  if (rampCount > 0) {
    mixRun(0u, rampCount, LinearGains{left.current, left.step, right.current, right.step});
    left.Advance(rampCount);
    right.Advance(rampCount);
  }
  // Once the ramp has ended at zero on both sides, the constant run is skipped, so a silent voice
  // adds nothing to the mix.
  if (frameCount > rampCount && (left.current != 0.0f || right.current != 0.0f))
    mixRun(rampCount, frameCount - rampCount, LinearGains{left.current, 0.0f, right.current, 0.0f});
}

void MixResampledStereo(const float* source, uint64_t position, uint64_t step, uint32_t frameCount, LinearGains g,
                        float* mix) {
  for (uint32_t i = 0; i < frameCount; ++i) {
    // p points at the frame one before the interpolated span: p[0], p[2], p[4] and p[6] are the
    // left samples of four consecutive frames, and t places the output between the second and
    // third.
    const float* p = source + 2 * (position >> kPositionFractionBits);
    const float t = PositionFraction(position);
    const float k = static_cast<float>(i + 1);
    mix[2 * i] += CatmullRom(p[0], p[2], p[4], p[6], t) * (g.left + g.leftStep * k);
    mix[2 * i + 1] += CatmullRom(p[1], p[3], p[5], p[7], t) * (g.right + g.rightStep * k);
    position += step;
  }
}

}  // namespace

void MixResampled(const float* source, uint32_t channels, uint32_t startFraction, uint64_t stepFixed,
                  uint32_t frameCount, GainRamp* ramp, float* mix, uint32_t mixChannels) {
  ForEachGainRun(ramp, frameCount, [&](uint32_t first, uint32_t count, LinearGains gains) {
    // Each run starts its position at its own first output frame. For a constant run after 16 ramp
    // frames, this is startFraction + 16 × stepFixed, and the integer part indexes source.
    const uint64_t position = startFraction + stepFixed * first;
    if (channels == 1 || mixChannels == 1)
      Kernels().mixResampledMono(source, position, stepFixed, count, gains, mixChannels, mix + mixChannels * first);
    else
      MixResampledStereo(source, position, stepFixed, count, gains, mix + 2 * first);
  });
}

namespace {

// The direct kernels take 16-bit samples as they are, the gains carrying
// their scale to -1..1.
template <typename Sample, typename Kernel>
void MixDirectRuns(const Sample* signal, float scale, Kernel kernel, uint32_t channels, uint32_t frameCount,
                   GainRamp* ramp, float* mix, uint32_t mixChannels) {
  // The scale is folded into the start gains and their steps, so the kernel multiplies raw samples
  // once. An int16 of 16384 at gain 1 adds 0.5.
  ForEachGainRun(ramp, frameCount, [&](uint32_t first, uint32_t count, LinearGains g) {
    g.left *= scale;
    g.leftStep *= scale;
    g.right *= scale;
    g.rightStep *= scale;
    kernel(signal + channels * first, channels, count, g, mixChannels, mix + mixChannels * first);
  });
}

}  // namespace

void MixDirect(const float* signal, uint32_t channels, uint32_t frameCount, GainRamp* ramp, float* mix,
               uint32_t mixChannels) {
  MixDirectRuns(signal, 1.0f, Kernels().mixDirect, channels, frameCount, ramp, mix, mixChannels);
}

void MixDirectPcm16(const int16_t* samples, uint32_t channels, uint32_t frameCount, GainRamp* ramp, float* mix,
                    uint32_t mixChannels) {
  MixDirectRuns(samples, kScale16, Kernels().mixDirectPcm16, channels, frameCount, ramp, mix, mixChannels);
}

}  // namespace tavrik::platform
