/*
 * Turns each layer's subband samples into 16-bit PCM through the shared polyphase filterbank,
 * keeping each channel's V-vector history across calls. Every entry point ends in SynthesizeSlots.
 * It claims history rows through RowForNextSlot, runs the batched transform over all slots and
 * channels at once, then windows slot by slot. The constructor resets the histories, and so must
 * every seek, because each slot's windowing reads the 15 rows written before it.
 */
#include "mpeg/synthesis.h"

#include <algorithm>
#include <cstring>

#include "mpeg/synthesis_transform.h"
#include "mpeg/synthesis_window.h"

namespace tavrik::mpeg {

Synthesis::Synthesis() {
  // The tables are built on first construction, not during decoding.
  SynthesisWindow::Coefficients();
  SynthesisTransform::BuildTables();
  Reset();
}

void Synthesis::Reset() {
  // Only the rows the first slot reads before any is written need zeros.
  for (uint32_t channel = 0; channel < 2; ++channel) {
    // With 51 rows, the newest row starts at 36. The 15 zeroed rows 36..50 are the history the
    // first slot reads, and the first batch fills rows 35 downward.
    newestRow_[channel] = kHistoryRows - kKeptRows;
    std::memset(history_[channel][newestRow_[channel]], 0, sizeof(float) * kRowFloats * kKeptRows);
  }
}

void Synthesis::SetChannelCount(uint32_t channelCount) { channelCount_ = channelCount == 1 ? 1 : 2; }

void Synthesis::SynthesizeLayer12(uint32_t timeSlotCount, const float* subbandSamples, int16_t* pcm) {
  const uint32_t channels = channelCount_;
  // Input is taken in batches of at most 36 slots, so the slot and row arrays below never
  // overflow. A Layer II frame is one batch.
  for (uint32_t first = 0; first < timeSlotCount; first += kMaxBatchSlots) {
    const uint32_t slotCount = std::min(kMaxBatchSlots, timeSlotCount - first);
    // Two-channel input holds 64 floats per slot, with each subband's left and right samples side
    // by side.
    const float* batch = subbandSamples + first * kSubbandCount * channels;
    int16_t* batchPcm = pcm + first * kSubbandCount * channels;
    if (channels == 1) {
      SynthesizeSlots(0, 1, &batch, slotCount, batchPcm);
      continue;
    }
    // The transform reads each slot's 32 samples as one run.
    float separated[2][kMaxBatchSlots][kSubbandCount];
    for (uint32_t slot = 0; slot < slotCount; ++slot) {
      const float* pairs = batch + slot * kSubbandCount * 2;
      for (uint32_t k = 0; k < kSubbandCount; ++k) {
        separated[0][slot][k] = pairs[2 * k];
        separated[1][slot][k] = pairs[2 * k + 1];
      }
    }
    const float* subbands[2] = {separated[0][0], separated[1][0]};
    SynthesizeSlots(0, 2, subbands, slotCount, batchPcm);
  }
}

void Synthesis::SynthesizeLayer3(const float* hybridOutput, uint32_t channelIndex, int16_t* pcm) {
  // A mono stream always uses history 0, whatever channelIndex says.
  const uint32_t channel = channelCount_ == 1 ? 0 : (channelIndex & 1);
  SynthesizeSlots(channel, 1, &hybridOutput, kLayer3TimeSlots, pcm);
}

void Synthesis::SynthesizeLayer3Stereo(const float* leftHybridOutput, const float* rightHybridOutput, int16_t* pcm) {
  if (channelCount_ == 1) {
    SynthesizeSlots(0, 1, &leftHybridOutput, kLayer3TimeSlots, pcm);
    return;
  }
  const float* subbands[2] = {leftHybridOutput, rightHybridOutput};
  SynthesizeSlots(0, 2, subbands, kLayer3TimeSlots, pcm);
}

uint32_t Synthesis::RowForNextSlot(uint32_t channel, uint32_t slotCount) {
  float(*rows)[kRowFloats] = history_[channel];
  uint32_t newest = newestRow_[channel];
  // When the batch would run below row 0, the 15 newest rows move in order to rows 36..50. For
  // example, with newest at 0 and 18 slots, newestRow becomes 18 and 35 is returned.
  if (newest < slotCount) {
    std::memmove(rows[kHistoryRows - kKeptRows], rows[newest], sizeof(float) * kRowFloats * kKeptRows);
    newest = kHistoryRows - kKeptRows;
  }
  newestRow_[channel] = newest - slotCount;
  return newest - 1;
}

void Synthesis::SynthesizeSlots(uint32_t firstChannel, uint32_t channelsInCall, const float* const* subbands,
                                uint32_t slotCount, int16_t* pcm) {
  const float* inputs[2 * kMaxBatchSlots];
  float* rows[2 * kMaxBatchSlots];
  for (uint32_t c = 0; c < channelsInCall; ++c) {
    const uint32_t firstRow = RowForNextSlot(firstChannel + c, slotCount);
    for (uint32_t slot = 0; slot < slotCount; ++slot) {
      inputs[c * slotCount + slot] = subbands[c] + slot * kSubbandCount;
      // Entries are stored channel-major, at c x slotCount + slot. The stereo windowing below
      // relies on this when it pairs rows[slot] with rows[slotCount + slot].
      rows[c * slotCount + slot] = history_[firstChannel + c][firstRow - slot];
    }
  }
  // Every entry the transform reads was written above; GCC cannot see that
  // the loops run, and would warn about the arrays passed to it.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
  SynthesisTransform::TransformSlots(inputs, rows, channelsInCall * slotCount);
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

  const float* window = SynthesisWindow::Coefficients();
  const uint32_t channels = channelCount_;
  for (uint32_t slot = 0; slot < slotCount; ++slot) {
    int16_t* slotPcm = pcm + slot * kSubbandCount * channels;
    if (channelsInCall == 2) {
      SynthesisWindow::WindowSlotStereo(rows[slot], rows[slotCount + slot], window, slotPcm);
    } else {
      // With one channel in the call, only firstChannel's positions of the interleaved output are
      // written.
      SynthesisWindow::WindowSlot(rows[slot], window, slotPcm, channels, firstChannel);
    }
  }
}

}  // namespace tavrik::mpeg
