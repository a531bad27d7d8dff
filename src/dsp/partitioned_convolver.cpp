#include "dsp/partitioned_convolver.h"

#include <algorithm>
#include <cstring>

#include "dsp/vector_kernels.h"

namespace tavrik::platform {
namespace {
constexpr uint32_t kB = kConvolutionBlockFrames;
constexpr uint32_t kN = kConvolutionFftSize;

// One transform and one spectrum being worked on for every convolver of a
// thread: voices render one after another, and a voice's own memory is
// then only what it keeps between blocks.
const Fft& SharedFft() {
  static const Fft fft(kN);
  return fft;
}

struct Work {
  alignas(32) float re[kN];
  alignas(32) float im[kN];
  alignas(32) float re2[kN];  // a pair of blocks' newer output
  alignas(32) float im2[kN];
};

Work& ThreadWork() {
  thread_local Work work;
  return work;
}
}  // namespace

PartitionedConvolver::PartitionedConvolver() : fft_(SharedFft()) {}

void PartitionedConvolver::BuildFilter(const float* const responses[2], uint32_t tapCount, SpectralFilter* out) {
  const uint32_t partitions = std::max<uint32_t>(1, (tapCount + kB - 1) / kB);
  out->partitionCount = partitions;
  out->re.resize(static_cast<size_t>(partitions) * kN);
  out->im.resize(static_cast<size_t>(partitions) * kN);
  const float scale = 1.0f / kN;
  Work& work = ThreadWork();
  for (uint32_t p = 0; p < partitions; ++p) {
    std::fill(work.re, work.re + kN, 0.0f);
    std::fill(work.im, work.im + kN, 0.0f);
    const uint32_t first = p * kB;
    const uint32_t count = std::min(kB, tapCount - std::min(tapCount, first));
    for (uint32_t i = 0; i < count; ++i) {
      work.re[i] = responses[0][first + i] * scale;
      work.im[i] = responses[1][first + i] * scale;
    }
    fft_.Forward(work.re, work.im);
    std::copy(work.re, work.re + kN, out->re.begin() + static_cast<size_t>(p) * kN);
    std::copy(work.im, work.im + kN, out->im.begin() + static_cast<size_t>(p) * kN);
  }
  for (int ear = 0; ear < 2; ++ear) {
    out->reversedHead[ear].assign(kB, 0.0f);
    for (uint32_t i = 0; i < std::min(kB, tapCount); ++i) out->reversedHead[ear][kB - 1 - i] = responses[ear][i];
    out->tail[ear].resize(kB);
  }
  out->tailBlock = UINT64_MAX;
}

void PartitionedConvolver::Reserve(uint32_t partitionCount) {
  const size_t capacity = static_cast<size_t>(partitionCount) + 1;
  spectrumPointers_.reserve(4 * capacity);
  keptRe_.reserve(capacity * kN);
  keptIm_.reserve(capacity * kN);
}

void PartitionedConvolver::Prepare(uint32_t partitionCount, const float* passStart) {
  // One spectrum more than the partitions: a pair of blocks reaches one further back.
  if (!stale_ && partitionCount + 1 <= capacity_) return;
  capacity_ = std::max(capacity_, partitionCount + 1);
  spectrumPointers_.resize(4 * static_cast<size_t>(capacity_));
  keptRe_.assign(static_cast<size_t>(capacity_) * kN, 0.0f);
  keptIm_.assign(static_cast<size_t>(capacity_) * kN, 0.0f);
  // Blocks start afresh at the next frame; the ones before are the last
  // capacity_ blocks of the signal, oldest first.
  blockOffsetFrames_ = 0;
  ++blockIndex_;
  newest_ = capacity_ - 1;
  for (uint32_t age = capacity_; age-- > 0;) PushBlock(passStart - static_cast<size_t>(age) * kB);
  stale_ = false;
}

void PartitionedConvolver::PushBlock(const float* blockEnd) {
  newest_ = (newest_ + 1) % capacity_;
  float* re = keptRe_.data() + static_cast<size_t>(newest_) * kN;
  float* im = keptIm_.data() + static_cast<size_t>(newest_) * kN;
  std::copy(blockEnd - kN, blockEnd, re);
  std::fill(im, im + kN, 0.0f);
  fft_.Forward(re, im);
}

void PartitionedConvolver::PushBlockPair(const float* secondBlockEnd) {
  const size_t older = (newest_ + 1) % capacity_;
  float* olderRe = keptRe_.data() + older * kN;
  float* olderIm = keptIm_.data() + older * kN;
  newest_ = (newest_ + 2) % capacity_;
  float* newerRe = keptRe_.data() + static_cast<size_t>(newest_) * kN;
  float* newerIm = keptIm_.data() + static_cast<size_t>(newest_) * kN;
  // Both windows in one transform, the older as the real part and the newer
  // as the imaginary part, then told apart.
  Work& work = ThreadWork();
  std::copy(secondBlockEnd - kB - kN, secondBlockEnd - kB, work.re);
  std::copy(secondBlockEnd - kN, secondBlockEnd, work.im);
  fft_.Forward(work.re, work.im);
  fft_.SplitTwoReal(work.re, work.im, olderRe, olderIm, newerRe, newerIm);
}

void PartitionedConvolver::Convolve(const SpectralFilter& filter, uint32_t firstPartition) {
  const auto multiplyAdd = Kernels().spectraMultiplyAdd;
  Work& work = ThreadWork();
  std::fill(work.re, work.re + kN, 0.0f);
  std::fill(work.im, work.im + kN, 0.0f);
  // The partitions in groups, each group's sums kept in registers.
  constexpr uint32_t kGroup = 16;
  const float* keptRe[kGroup];
  const float* keptIm[kGroup];
  const float* filterRe[kGroup];
  const float* filterIm[kGroup];
  for (uint32_t p = firstPartition; p < filter.partitionCount;) {
    uint32_t count = 0;
    for (; count < kGroup && p < filter.partitionCount; ++count, ++p) {
      const uint32_t age = p - firstPartition;
      keptRe[count] = KeptRe(age);
      keptIm[count] = KeptIm(age);
      filterRe[count] = filter.re.data() + static_cast<size_t>(p) * kN;
      filterIm[count] = filter.im.data() + static_cast<size_t>(p) * kN;
    }
    multiplyAdd(keptRe, keptIm, filterRe, filterIm, count, kN, work.re, work.im);
  }
  fft_.Inverse(work.re, work.im);
}

void PartitionedConvolver::ConvolvePair(const SpectralFilter& filter) {
  const uint32_t partitions = filter.partitionCount;
  const float** keptRe = spectrumPointers_.data();
  const float** keptIm = keptRe + capacity_;
  const float** filterRe = keptIm + capacity_;
  const float** filterIm = filterRe + capacity_;
  for (uint32_t age = 0; age <= partitions; ++age) {
    keptRe[age] = KeptRe(age);
    keptIm[age] = KeptIm(age);
  }
  for (uint32_t p = 0; p < partitions; ++p) {
    filterRe[p] = filter.re.data() + static_cast<size_t>(p) * kN;
    filterIm[p] = filter.im.data() + static_cast<size_t>(p) * kN;
  }
  Work& work = ThreadWork();
  Kernels().twoBlockMultiply(keptRe, keptIm, filterRe, filterIm, partitions, kN, work.re2, work.im2, work.re,
                              work.im);
  fft_.Inverse(work.re, work.im);
  fft_.Inverse(work.re2, work.im2);
}

void PartitionedConvolver::Render(const float* passStart, uint32_t frameCount, SpectralFilter* const* filters,
                                  uint32_t filterCount, float* const (*outputs)[2]) {
  const Work& work = ThreadWork();
  uint32_t done = 0;
  while (done < frameCount) {
    if (blockOffsetFrames_ == 0 && frameCount - done >= 2 * kB) {
      // Two whole blocks: both spectra in, both outputs from one pass over
      // the partitions.
      PushBlockPair(passStart + done + 2 * kB);
      blockIndex_ += 2;
      for (uint32_t f = 0; f < filterCount; ++f) {
        ConvolvePair(*filters[f]);
        for (int ear = 0; ear < 2; ++ear) {
          const float* older = ear == 0 ? work.re : work.im;
          const float* newer = ear == 0 ? work.re2 : work.im2;
          std::memcpy(outputs[f][ear] + done, older + kB, kB * sizeof(float));
          std::memcpy(outputs[f][ear] + done + kB, newer + kB, kB * sizeof(float));
        }
      }
      done += 2 * kB;
      continue;
    }
    if (blockOffsetFrames_ == 0 && frameCount - done >= kB) {
      // A whole block: everything in the spectrum. Overlap-save keeps the
      // second half of the inverse transform.
      PushBlock(passStart + done + kB);
      ++blockIndex_;
      for (uint32_t f = 0; f < filterCount; ++f) {
        Convolve(*filters[f], 0);
        std::memcpy(outputs[f][0] + done, work.re + kB, kB * sizeof(float));
        std::memcpy(outputs[f][1] + done, work.im + kB, kB * sizeof(float));
      }
      done += kB;
      continue;
    }
    // A piece of a block: what earlier blocks owe it from the spectra, once
    // per block and filter, and its own part directly.
    const uint32_t frames = std::min(kB - blockOffsetFrames_, frameCount - done);
    const auto fir = Kernels().hrtfFirPair;
    for (uint32_t f = 0; f < filterCount; ++f) {
      SpectralFilter& filter = *filters[f];
      if (filter.tailBlock != blockIndex_) {
        // The newest kept spectrum is the block before this one: partition 1's.
        Convolve(filter, 1);
        std::memcpy(filter.tail[0].data(), work.re + kB, kB * sizeof(float));
        std::memcpy(filter.tail[1].data(), work.im + kB, kB * sizeof(float));
        filter.tailBlock = blockIndex_;
      }
      fir(passStart + done - (kB - 1), filter.reversedHead[0].data(), filter.reversedHead[1].data(), kB, frames,
          outputs[f][0] + done, outputs[f][1] + done);
      for (int ear = 0; ear < 2; ++ear) {
        float* out = outputs[f][ear] + done;
        const float* tail = filter.tail[ear].data() + blockOffsetFrames_;
        for (uint32_t i = 0; i < frames; ++i) out[i] += tail[i];
      }
    }
    done += frames;
    blockOffsetFrames_ += frames;
    if (blockOffsetFrames_ == kB) {
      PushBlock(passStart + done);
      ++blockIndex_;
      blockOffsetFrames_ = 0;
    }
  }
  stale_ = false;
}

}  // namespace tavrik::platform
