// A value ramped linearly over a few milliseconds, so a changed gain or level
// reaches its new value without zipper noise. Render thread only.
#pragma once

#include <cstdint>

namespace tavrik::platform {

struct RampedValue {
  float current = 0.0f;
  float target = 0.0f;
  float step = 0.0f;  // per frame
  uint32_t framesLeft = 0;

  // From the value in force to value over rampFrames (at once for 0). A
  // value already in force still takes rampFrames to settle, so values
  // retargeted together stay in step.
  void Retarget(float value, uint32_t rampFrames) {
    target = value;
    if (rampFrames == 0) {
      current = value;
      framesLeft = 0;
      return;
    }
    step = (value - current) / static_cast<float>(rampFrames);
    framesLeft = rampFrames;
  }

  // The value of the next frame.
  float Next() {
    if (framesLeft == 0) return current;
    current = --framesLeft == 0 ? target : current + step;
    return current;
  }

  // Moves on by frames (at most framesLeft) at once, for loops that step the
  // value themselves.
  void Advance(uint32_t frames) {
    framesLeft -= frames;
    current = framesLeft == 0 ? target : current + step * static_cast<float>(frames);
  }
};

}  // namespace tavrik::platform
