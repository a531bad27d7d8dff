// The polyphase synthesis filterbank shared by all three layers (ISO/IEC
// 11172-3 2.4.3.2.2 and Annex B): every time slot of every channel turns 32
// subband samples into 32 PCM samples.
//
// Subband samples arrive already scaled by 32768, so full scale 1.0 of the
// standard is 32768 here and the window sum is the 16-bit sample itself. It
// is truncated toward zero (not rounded) and clamped to -32768..32767.
#pragma once

#include <cstdint>

namespace tavrik::mpeg {

class Synthesis {
 public:
  static constexpr uint32_t kSubbandCount = 32;
  // Subbands 0..30 carry signal in every layer; subband 31 is never decoded.
  static constexpr uint32_t kSubbandLimit = 31;
  static constexpr uint32_t kLayer3TimeSlots = 18;
  // The standard's ring is 1024 values; 32 per slot determine all 64 of its V vector.
  static constexpr uint32_t kHistorySize = 512;

  Synthesis();

  // Zeroes both histories and positions (stream set-up and every seek).
  void Reset();

  // Output layout: 1 writes 32 consecutive samples per time slot, 2 writes
  // 64 per slot interleaved left, right. Chosen once at stream set-up.
  void SetChannelCount(uint32_t channelCount);
  uint32_t ChannelCount() const { return channelCount_; }

  // Layers I and II: timeSlotCount (12 or 36) slots of subband samples, laid
  // out [slot][subband] for one channel, [slot][subband][channel] for two.
  // Writes timeSlotCount x 32 sample frames at pcm.
  void SynthesizeLayer12(uint32_t timeSlotCount, const float* subbandSamples, int16_t* pcm);

  // Layer III: 18 slots of one channel, laid out [slot][subband]. With two
  // channels this writes only that channel's interleaved positions, so it is
  // called once per channel with the same pcm.
  void SynthesizeLayer3(const float* hybridOutput, uint32_t channelIndex, int16_t* pcm);

  // Where the next slot's 32 transform values go, counted in floats of the
  // 512-value ring: 0 after Reset, then 480, 448, ... and 0 again after 16 slots.
  uint32_t Position(uint32_t channelIndex) const;

  // The conversion of a window sum to a sample: truncation toward zero, then
  // the clamp. NaN becomes -32768 (a damaged stream, never a crash).
  static int16_t ToSample(float windowSum);

  // D[index] of the standard's synthesis window, index 0..511.
  static float WindowCoefficient(uint32_t index);

  // The windowing of one slot: output j sums rows[r][j] x window[32 r + j]
  // over the 16 rows of the standard's U vector and goes to
  // pcm[j x channelCount + channel]; other channels' samples are kept.
  // WindowSlot uses the best vector form allowed (AVX, SSE2 or plain);
  // WindowSlotPlain is the portable path, with identical results.
  static void WindowSlot(const float* const rows[16], const float* window, int16_t* pcm,
                         uint32_t channelCount, uint32_t channel);
  static void WindowSlotPlain(const float* const rows[16], const float* window, int16_t* pcm,
                              uint32_t channelCount, uint32_t channel);

 private:
  // One slot of one channel: subbands are read at subbands[k * inputStride],
  // samples written at pcm[j * channelCount + channelIndex].
  void SynthesizeSlot(uint32_t channelIndex, const float* subbands, uint32_t inputStride,
                      int16_t* pcm, uint32_t channelCount);

  // Per channel, the standard's 64-value V vectors of the last 16 slots,
  // newest at slot position_[channel] / 32. Holding all 64 (not the 32 that determine them)
  // keeps every window product a contiguous run, which vectorises.
  alignas(32) float v_[2][16][64];
  uint32_t position_[2];  // floats of the standard's 512-value ring; slot = position / 32
  uint32_t channelCount_ = 2;
};

}  // namespace tavrik::mpeg
