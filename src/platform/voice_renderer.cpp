/*
 * Converts a voice's PCM data to float frames and mixes them into an interleaved stereo bus.
 * GatherFrames walks a span of frame positions, wrapping it for looping voices or filling silence
 * outside a one-shot buffer, and hands each in-range run to ConvertRun. ResampleCubic reads those
 * floats at a fixed-point position whose low 32 bits are the fraction. MixIntoStereo adds the
 * result into the bus under per-channel gains that RetargetRamp moves linearly toward new targets.
 */
#include "platform/voice_renderer.h"

#include <algorithm>

namespace tavrik::platform {
namespace {

constexpr float kScale16 = 1.0f / 32768.0f;
constexpr float kScale8 = 1.0f / 128.0f;

// Converts a contiguous run of frames that lies inside the buffer.
void ConvertRun(const Voice& voice, uint32_t firstFrame, uint32_t frameCount, uint32_t outChannels, float* out) {
  // Output is interleaved at outChannels. Equal channel counts copy as they are, a stereo source
  // into other outputs is averaged to one value per frame, and any other pairing reads one sample
  // per frame into both of two outputs. 16-bit samples are signed; any other width is read as
  // unsigned 8-bit centred on 128.
  const uint32_t channels = voice.format.nChannels;
  const uint8_t* bytes = voice.data.get() + static_cast<size_t>(firstFrame) * voice.format.nBlockAlign;
  if (voice.format.wBitsPerSample == 16) {
    const int16_t* s = reinterpret_cast<const int16_t*>(bytes);
    if (channels == outChannels) {
      const uint32_t n = frameCount * channels;
      for (uint32_t i = 0; i < n; ++i) out[i] = s[i] * kScale16;
    } else if (channels == 2) {
      // The sum is halved in float, so left 32767 and right -32767 give 0.
      for (uint32_t i = 0; i < frameCount; ++i) out[i] = (s[2 * i] + s[2 * i + 1]) * (0.5f * kScale16);
    } else {
      for (uint32_t i = 0; i < frameCount; ++i) out[2 * i] = out[2 * i + 1] = s[i] * kScale16;
    }
  } else {
    const uint8_t* s = bytes;
    if (channels == outChannels) {
      const uint32_t n = frameCount * channels;
      // Byte 128 gives 0, byte 0 gives -1.0 and byte 255 gives 127/128.
      for (uint32_t i = 0; i < n; ++i) out[i] = (static_cast<int>(s[i]) - 128) * kScale8;
    } else if (channels == 2) {
      for (uint32_t i = 0; i < frameCount; ++i)
        out[i] = (static_cast<int>(s[2 * i]) + static_cast<int>(s[2 * i + 1]) - 256) * (0.5f * kScale8);
    } else {
      for (uint32_t i = 0; i < frameCount; ++i) out[2 * i] = out[2 * i + 1] = (static_cast<int>(s[i]) - 128) * kScale8;
    }
  }
}

}  // namespace

void GatherFrames(const Voice& voice, int64_t firstFrame, uint32_t frameCount, bool looping,
                  uint32_t outChannels, float* out) {
  // Each pass handles one run, either silence or data up to the buffer's end, so a span that
  // crosses the end of a looping buffer takes two passes: with length 100, frames 95..104 convert
  // 95..99 and then 0..4.
  const int64_t length = voice.frameCount;
  int64_t frame = firstFrame;
  uint32_t done = 0;
  while (done < frameCount) {
    uint32_t remaining = frameCount - done;
    float* dest = out + static_cast<size_t>(done) * outChannels;
    int64_t inside = frame;
    if (looping) {
      // The remainder keeps the dividend's sign, so frame -3 with length 100 gives -3, which is
      // then moved to 97.
      inside = frame % length;
      if (inside < 0) inside += length;
    }
    if (inside < 0 || inside >= length) {
      // Silence before the start or after the end of a one-shot buffer.
      uint32_t run = remaining;
      // Before the start, silence lasts only until frame 0: firstFrame -3 with 10 frames gives 3
      // zero frames, then 7 converted ones. After the end it fills everything that is left.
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

void ResampleCubic(const float* source, uint32_t channels, uint32_t startFraction, uint64_t stepFixed,
                   uint32_t frameCount, float* out) {
  // Scales the 32-bit fraction to t in [0, 1).
  constexpr float kFractionScale = 1.0f / 4294967296.0f;
  uint64_t position = startFraction;
  if (channels == 1) {
    for (uint32_t i = 0; i < frameCount; ++i) {
      // p[0] is the frame before the current position, so source must hold three frames beyond the
      // last whole position reached.
      const float* p = source + (position >> kPositionFractionBits);
      const float t = static_cast<float>(position & 0xFFFFFFFFu) * kFractionScale;
      const float xm1 = p[0], x0 = p[1], x1 = p[2], x2 = p[3];
      // Cubic through four neighbours: t = 0 yields x0 and t = 1 yields x1, so consecutive
      // segments join.
      out[i] = x0 + 0.5f * t * (x1 - xm1 + t * (2.0f * xm1 - 5.0f * x0 + 4.0f * x1 - x2 +
                                                 t * (3.0f * (x0 - x1) + x2 - xm1)));
      position += stepFixed;
    }
  } else {
    for (uint32_t i = 0; i < frameCount; ++i) {
      const float* p = source + 2 * (position >> kPositionFractionBits);
      const float t = static_cast<float>(position & 0xFFFFFFFFu) * kFractionScale;
      for (int c = 0; c < 2; ++c) {
        const float xm1 = p[c], x0 = p[2 + c], x1 = p[4 + c], x2 = p[6 + c];
        out[2 * i + c] = x0 + 0.5f * t * (x1 - xm1 + t * (2.0f * xm1 - 5.0f * x0 + 4.0f * x1 - x2 +
                                                           t * (3.0f * (x0 - x1) + x2 - xm1)));
      }
      position += stepFixed;
    }
  }
}

void RetargetRamp(GainRamp* ramp, float left, float right, uint32_t rampFrames) {
  ramp->target[0] = left;
  ramp->target[1] = right;
  if (rampFrames == 0) {
    ramp->current[0] = left;
    ramp->current[1] = right;
    ramp->framesLeft = 0;
    return;
  }
  // Per-frame step: current 0 to target 1 over 4 frames gives 0.25, and MixIntoStereo applies
  // 0.25, 0.5, 0.75 and 1.0.
  ramp->delta[0] = (left - ramp->current[0]) / static_cast<float>(rampFrames);
  ramp->delta[1] = (right - ramp->current[1]) / static_cast<float>(rampFrames);
  ramp->framesLeft = rampFrames;
}

void MixIntoStereo(const float* signal, uint32_t channels, uint32_t frameCount, GainRamp* ramp, float* mix) {
  uint32_t i = 0;
  // Ramping part: the gain moves by delta each frame.
  uint32_t rampCount = std::min(frameCount, ramp->framesLeft);
  // A ramp can span several calls; only the frames this call renders are used up here.
  if (rampCount > 0) {
    float left = ramp->current[0];
    float right = ramp->current[1];
    const float dl = ramp->delta[0];
    const float dr = ramp->delta[1];
    for (; i < rampCount; ++i) {
      left += dl;
      right += dr;
      const float sl = signal[i * channels];
      // For a mono signal, channels - 1 is 0, so both sides read the same sample.
      const float sr = signal[i * channels + channels - 1];
      mix[2 * i] += sl * left;
      mix[2 * i + 1] += sr * right;
    }
    ramp->framesLeft -= rampCount;
    // Setting the exact target at the end drops rounding drift from the repeated additions.
    if (ramp->framesLeft == 0) {
      ramp->current[0] = ramp->target[0];
      ramp->current[1] = ramp->target[1];
    } else {
      ramp->current[0] = left;
      ramp->current[1] = right;
    }
  }
  const float gl = ramp->current[0];
  const float gr = ramp->current[1];
  const uint32_t rest = frameCount - i;
  float* m = mix + 2 * i;
  // Both gains zero add nothing, so the steady part is skipped.
  if (gl == 0.0f && gr == 0.0f) return;
  if (channels == 1) {
    const float* s = signal + i;
    for (uint32_t k = 0; k < rest; ++k) {
      m[2 * k] += s[k] * gl;
      m[2 * k + 1] += s[k] * gr;
    }
  } else {
    const float* s = signal + 2 * i;
    for (uint32_t k = 0; k < rest; ++k) {
      m[2 * k] += s[2 * k] * gl;
      m[2 * k + 1] += s[2 * k + 1] * gr;
    }
  }
}

}  // namespace tavrik::platform
