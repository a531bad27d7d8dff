// Inner loops of the mixer: reading a voice's frames as floats, 4-point
// resampling, and adding a voice into the mix with ramped gains. Called only
// by the render thread.
#pragma once

#include <cstdint>

#include "mixer/voice.h"

namespace tavrik::platform {

// Converts frames [firstFrame, firstFrame + frameCount) of the voice to floats
// in -1..1, interleaved with outChannels: the voice's own channel count, or 1
// to average a stereo voice to mono. Frames outside the buffer wrap around when looping (so the
// interpolator reads across the loop point) and are silence otherwise.
void GatherFrames(const Voice& voice, int64_t firstFrame, uint32_t frameCount, bool looping,
                  uint32_t outChannels, float* out);

// The mixing kernels add into mix with mixChannels per frame: 2 is the
// stereo mix; 1, for a mono voice heard through a spatial renderer, is a
// mono sum that gets the ramp's left gains, exactly what the left side of
// the stereo mix would get (both sides of such a voice are alike).

// Resamples with Catmull-Rom cubic interpolation through 4 points and adds
// the result into the mix with the ramp's gains, advancing the ramp.
// source holds frames (channels interleaved) from one before the first
// position; startFraction is the fraction of the first output position
// (32-bit), stepFixed the 32.32 advance per output frame.
void MixResampled(const float* source, uint32_t channels, uint32_t startFraction, uint64_t stepFixed,
                  uint32_t frameCount, GainRamp* ramp, float* mix, uint32_t mixChannels = 2);

// Adds frameCount frames of a mono or stereo signal at the output rate into
// the mix with the ramp's gains, advancing the ramp.
void MixDirect(const float* signal, uint32_t channels, uint32_t frameCount, GainRamp* ramp, float* mix,
               uint32_t mixChannels = 2);
// The same, reading signed 16-bit samples straight from a buffer.
void MixDirectPcm16(const int16_t* samples, uint32_t channels, uint32_t frameCount, GainRamp* ramp, float* mix,
                    uint32_t mixChannels = 2);

// Starts a ramp from the gains in force to new targets over rampFrames.
void RetargetRamp(GainRamp* ramp, float left, float right, uint32_t rampFrames);

}  // namespace tavrik::platform
