// The windowing half of the synthesis filterbank (ISO/IEC 11172-3
// 2.4.3.2.2 and Annex B): each time slot's 32 PCM samples are sums of 16
// products of the window D with the V vectors of that slot and the 15 before.
//
// Subband samples arrive already scaled by 32768, so full scale 1.0 of the
// standard is 32768 here and the window sum is the 16-bit sample itself. It
// is truncated toward zero (not rounded) and clamped to -32768..32767.
#pragma once

#include <cstdint>

namespace tavrik::mpeg {

class SynthesisWindow {
 public:
  static constexpr uint32_t kRowCount = 16;   // V vectors one slot reads
  static constexpr uint32_t kRowFloats = 64;  // one V vector

  // D in the standard's order, 512 values, 64-byte aligned.
  static const float* Coefficients();
  // D[index] of the standard's synthesis window, index 0..511.
  static float Coefficient(uint32_t index) { return Coefficients()[index & 511]; }

  // The conversion of a window sum to a sample: truncation toward zero, then
  // the clamp. NaN becomes -32768 (a damaged stream, never a crash).
  static int16_t ToSample(float windowSum);

  // One slot of one channel. history holds 16 V vectors of 64 floats,
  // newest first; output j sums, over rows r = 0..15, row r's value
  // history[64 r + 32 (r & 1) + j] times window[32 r + j] (even rows give
  // their first half, odd rows their second: the standard's U vector), in
  // that order, and goes to pcm[j x channelCount + channel]; other channels'
  // samples are kept. WindowSlot uses the best vector form allowed;
  // WindowSlotPlain is the portable path, with identical results.
  static void WindowSlot(const float* history, const float* window, int16_t* pcm, uint32_t channelCount,
                         uint32_t channel);
  static void WindowSlotPlain(const float* history, const float* window, int16_t* pcm, uint32_t channelCount,
                              uint32_t channel);

  // Both channels of one slot in one pass: 32 interleaved sample frames at
  // pcm, each channel's samples exactly WindowSlot's. The window values are
  // read once for both, and whole frames are stored.
  static void WindowSlotStereo(const float* leftHistory, const float* rightHistory, const float* window,
                               int16_t* pcm);
  static void WindowSlotStereoPlain(const float* leftHistory, const float* rightHistory, const float* window,
                                    int16_t* pcm);
};

}  // namespace tavrik::mpeg
