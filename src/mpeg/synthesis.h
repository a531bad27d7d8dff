// The polyphase synthesis filterbank shared by all three layers (ISO/IEC
// 11172-3 2.4.3.2.2 and Annex B): every time slot of every channel turns 32
// subband samples into 32 PCM samples. The matrixing (SynthesisTransform)
// runs on all the slots a call brings at once; the windowing
// (SynthesisWindow) then runs slot by slot over the V vectors kept here.
#pragma once

#include <cstdint>

namespace tavrik::mpeg {

class Synthesis {
 public:
  static constexpr uint32_t kSubbandCount = 32;
  // Subbands 0..30 carry signal in every layer; subband 31 is never decoded.
  static constexpr uint32_t kSubbandLimit = 31;
  static constexpr uint32_t kLayer3TimeSlots = 18;
  // The most slots one transform takes: a Layer II frame.
  static constexpr uint32_t kMaxBatchSlots = 36;

  Synthesis();

  // Zeroes both histories (stream set-up and every seek).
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
  // Layer III, both channels of a two-channel stream at once (the cheaper
  // way): 18 slots of each, laid out [slot][subband]; the same samples as a
  // call per channel.
  void SynthesizeLayer3Stereo(const float* leftHybridOutput, const float* rightHybridOutput, int16_t* pcm);

 private:
  // The V vectors the windowing reads: per channel the 15 of the slots
  // before, plus room below them for a whole batch. Newest first in memory:
  // each new slot's row is the one below the previous newest, so the 16 rows
  // a slot's windowing reads are contiguous. When a batch no longer fits
  // below, the 15 newest move back up to the top.
  static constexpr uint32_t kKeptRows = 15;
  static constexpr uint32_t kHistoryRows = kKeptRows + kMaxBatchSlots;
  static constexpr uint32_t kRowFloats = 64;

  // slotCount (at most kMaxBatchSlots) slots of channelsInCall channels from
  // firstChannel on, each laid out [slot][subband] at subbands[channel -
  // firstChannel]. Slot i's samples go to pcm + 32 x channelCount_ x i; with
  // two channels in the call both are windowed in one pass.
  void SynthesizeSlots(uint32_t firstChannel, uint32_t channelsInCall, const float* const* subbands,
                       uint32_t slotCount, int16_t* pcm);
  // Makes room below the newest row for slotCount new rows; returns the row
  // the first of them goes to (the others follow downward).
  uint32_t RowForNextSlot(uint32_t channel, uint32_t slotCount);

  alignas(64) float history_[2][kHistoryRows][kRowFloats];
  uint32_t newestRow_[2];  // the row of each channel's newest V vector
  uint32_t channelCount_ = 2;
};

}  // namespace tavrik::mpeg
