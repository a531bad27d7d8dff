// Long stereo responses over a mono signal by FFT convolution: the response
// is cut into partitions of one block each, every block of the signal is
// transformed once and its spectrum kept for one block more than the longest
// response has partitions, and each block's output is one multiply-add per
// partition and one inverse transform for both ears together (left in the
// real part, right in the imaginary part: the signal is real). Two whole
// blocks in a row are convolved together, each spectrum and partition read
// once for both, and transformed together, one as the real part and the
// other as the imaginary part of a single transform.
//
// There is no added latency. A block that arrives whole (the usual case:
// passes are whole numbers of blocks) is convolved entirely in the spectrum.
// A block that arrives in pieces gets the part of its output owed to earlier
// blocks from the spectra as soon as its first piece comes, and the part owed
// to itself from the response's first block of taps, filtered directly.
//
// Render thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "dsp/fft.h"

namespace tavrik::platform {

inline constexpr uint32_t kConvolutionBlockFrames = 64;
inline constexpr uint32_t kConvolutionFftSize = 2 * kConvolutionBlockFrames;

// A stereo response in the form the convolver uses.
struct SpectralFilter {
  uint32_t partitionCount = 0;
  // Partition p's spectrum at [p · kConvolutionFftSize, (p + 1) · kConvolutionFftSize),
  // in the transform's bin order, scaled by 1/N for the inverse transform.
  std::vector<float> re, im;
  // The first block of taps of each ear, last first, for blocks in pieces.
  std::vector<float> reversedHead[2];
  // The output of the block in progress owed to earlier blocks, once a piece
  // of that block has needed it; tailBlock says which block it is for.
  uint64_t tailBlock = UINT64_MAX;
  std::vector<float> tail[2];
};

class PartitionedConvolver {
 public:
  PartitionedConvolver();

  // Frames of the signal before a pass that Render and Prepare read.
  static uint32_t HistoryFrames(uint32_t partitionCount) { return (partitionCount + 2) * kConvolutionBlockFrames; }

  // responses: the left and right ear's taps in time order, tapCount each.
  void BuildFilter(const float* const responses[2], uint32_t tapCount, SpectralFilter* out);

  // Takes the memory for filters of up to partitionCount partitions now, so
  // that Prepare does not allocate for them later.
  void Reserve(uint32_t partitionCount);
  // Before rendering with filters of up to partitionCount partitions: when the
  // kept spectra are too few, or were not kept up in the passes since the
  // last Render, they are computed again from the signal. passStart is where
  // the next pass's first frame will be, with HistoryFrames(partitionCount)
  // frames of the signal before it.
  void Prepare(uint32_t partitionCount, const float* passStart);
  // A pass went by without Render: the spectra fall behind the signal.
  void MarkStale() { stale_ = true; }
  // Frames the next Render takes to finish the block in progress: a whole
  // block when it starts one.
  uint32_t FramesToBlockEnd() const { return kConvolutionBlockFrames - blockOffsetFrames_; }

  // Convolves the frameCount frames at passStart (the signal's past before
  // it, as for Prepare) with each filter, writing outputs[f][0] (left) and
  // outputs[f][1] (right) for filter f. Every filter has at most the
  // partitions last prepared for.
  void Render(const float* passStart, uint32_t frameCount, SpectralFilter* const* filters, uint32_t filterCount,
              float* const (*outputs)[2]);

 private:
  // The spectrum of the block ending at blockEnd (and the one before it, as
  // overlap-save needs) becomes the newest kept.
  void PushBlock(const float* blockEnd);
  // The two blocks ending at secondBlockEnd - kConvolutionBlockFrames and at
  // secondBlockEnd become the newest kept, through one transform.
  void PushBlockPair(const float* secondBlockEnd);
  // Accumulates partitions [firstPartition, filter.partitionCount) against the
  // kept spectra, the newest meeting firstPartition, and transforms back into
  // the thread's work spectrum.
  void Convolve(const SpectralFilter& filter, uint32_t firstPartition);
  // The outputs of the two newest blocks at once, the older into the
  // thread's work spectrum and the newer into its second one, transformed back.
  void ConvolvePair(const SpectralFilter& filter);
  const float* KeptRe(uint32_t age) const { return keptRe_.data() + SlotOf(age) * kConvolutionFftSize; }
  const float* KeptIm(uint32_t age) const { return keptIm_.data() + SlotOf(age) * kConvolutionFftSize; }
  size_t SlotOf(uint32_t age) const { return (newest_ + capacity_ - age) % capacity_; }

  const Fft& fft_;  // shared by every convolver
  uint32_t capacity_ = 0;  // block spectra kept
  uint32_t newest_ = 0;
  std::vector<float> keptRe_, keptIm_;
  std::vector<const float*> spectrumPointers_;  // ConvolvePair's, room for capacity_ of each
  uint32_t blockOffsetFrames_ = 0;  // frames of the block in progress already seen
  uint64_t blockIndex_ = 0;         // of the block in progress
  bool stale_ = true;
};

}  // namespace tavrik::platform
