// The vector kernels of the mixer and the signal processing: one table of
// functions per instruction form (plain, SSE2, AVX2), each form's functions in
// a source file of its own built with that form's compiler flags. The table
// in force follows cpu::AllowedVectorForm(), so TAVRIK_VECTOR_FORMS=plain or
// sse2 runs every loop in that form; a form a kernel lacks falls back to the
// next form below it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cpu/vector_forms.h"

namespace tavrik::platform {

class Fft;

// Gains over a run of frames: frame k (from 0) gets left + leftStep·(k+1)
// and right + rightStep·(k+1), so a ramp and a constant gain are one case.
struct LinearGains {
  float left, leftStep, right, rightStep;
};

struct VectorKernels {
  // Interleaved stereo floats at full scale 1.0, times master, to 16-bit
  // samples: rounded to nearest in the processor's mode and clamped.
  void (*toPcm16)(const float* mix, uint32_t sampleCount, float master, uint8_t* out);
  // Adds two ears' signals into an interleaved stereo mix.
  void (*addEars)(const float* left, const float* right, uint32_t frameCount, float* stereo);
  // Catmull-Rom resampling of a mono source: out[i] is the value at 32.32
  // position + i·step, where source[0] is the frame before position's whole
  // part. The vector forms take the fraction's top 24 bits and group the
  // cubic's terms their own way: they agree with the plain form to a few
  // units in the last place, not bit for bit.
  void (*resampleMono)(const float* source, uint64_t position, uint64_t step, uint32_t frameCount, float* out);
  // The same resampling, added into a mix of mixChannels (1 or 2) per frame
  // with gains; a mono mix gets the left gains. The vector forms step their
  // gains by adding, the plain form multiplies out each frame's gain (and
  // the AVX2 form fuses its multiply-adds): close, not bit for bit.
  void (*mixResampledMono)(const float* source, uint64_t position, uint64_t step, uint32_t frameCount,
                           LinearGains gains, uint32_t mixChannels, float* mix);
  // A mono or stereo signal added into a mix of mixChannels with gains; a
  // stereo signal into a mono mix adds nothing. Gains step as in
  // mixResampledMono.
  void (*mixDirect)(const float* signal, uint32_t channels, uint32_t frameCount, LinearGains gains,
                    uint32_t mixChannels, float* mix);
  // The same from signed 16-bit samples (the gains carry the scale).
  void (*mixDirectPcm16)(const int16_t* signal, uint32_t channels, uint32_t frameCount, LinearGains gains,
                         uint32_t mixChannels, float* mix);
  // The sum of a[j]·b[j] for j < count, in eight interleaved partial sums
  // added pairwise, then the last count % 8 terms in order: every form adds
  // in this order.
  float (*dotProduct)(const float* a, const float* b, uint32_t count);
  // out[i] = sum over k of reversedTaps[k] · input[i + k], for i < frameCount:
  // input starts tapCount - 1 frames before the output's first frame, and the
  // taps are stored last first, so every read runs forwards.
  void (*hrtfFir)(const float* input, const float* reversedTaps, uint32_t tapCount, uint32_t frameCount, float* out);
  // Both ears over the same input at once (each input frame read once for
  // the two).
  void (*hrtfFirPair)(const float* input, const float* reversedLeft, const float* reversedRight, uint32_t tapCount,
                      uint32_t frameCount, float* outLeft, float* outRight);
  // The inner loop of the FFT convolution, on split arrays: sum[k] += the
  // sum over p < pairCount of a[p][k] · b[p][k] (complex), for k < binCount,
  // each bin's sum held in registers across the pairs.
  void (*spectraMultiplyAdd)(const float* const* aRe, const float* const* aIm, const float* const* bRe,
                             const float* const* bIm, uint32_t pairCount, uint32_t binCount, float* sumRe,
                             float* sumIm);
  // Two blocks' outputs at once, for k < binCount:
  //   newer[k] = the sum over p < partitionCount of a[p][k] · b[p][k]
  //   older[k] = the sum over p < partitionCount of a[p + 1][k] · b[p][k]
  // with a holding partitionCount + 1 block spectra, the newest first, and b
  // the partitions. Each spectrum read serves both blocks.
  void (*twoBlockMultiply)(const float* const* aRe, const float* const* aIm, const float* const* bRe,
                           const float* const* bIm, uint32_t partitionCount, uint32_t binCount, float* newerRe,
                           float* newerIm, float* olderRe, float* olderIm);
  // out[k] = the sum over i < 4 of weights[i] · parts[i][k] for k < count,
  // the parts IEEE half-precision numbers.
  void (*blendHalves)(const uint16_t* const parts[4], const float weights[4], size_t count, float* out);
  // The bodies of Fft::Forward, Fft::Inverse and Fft::SplitTwoReal.
  void (*fftForward)(const Fft& fft, float* re, float* im);
  void (*fftInverse)(const Fft& fft, float* re, float* im);
  void (*fftSplitTwoReal)(const Fft& fft, const float* re, const float* im, float* aRe, float* aIm, float* bRe,
                          float* bIm);
};

// The tables by allowed form.
extern const cpu::VectorKernel<const VectorKernels*> kVectorKernelTables;

// The table in force now: one relaxed load and an indexed read, cheap
// enough for every block.
inline const VectorKernels& Kernels() { return *kVectorKernelTables.Allowed(); }
// The table a given allowed form runs.
inline const VectorKernels& KernelsFor(cpu::VectorForm allowed) { return *kVectorKernelTables.For(allowed); }

}  // namespace tavrik::platform
