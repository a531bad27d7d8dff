// The functions of each instruction form behind the vector kernel table, in
// kernels_plain.cpp, kernels_sse2.cpp and kernels_avx2.cpp, each built with
// its form's flags. Only the table and the forms call these: a vector form
// finishes the frames its loop leaves with the form below it. A form lists
// only the kernels it has its own loop for.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dsp/vector_kernels.h"

namespace tavrik::platform {

namespace plain_form {
// The frames from firstFrame to frameCount of a run whose gains start at
// frame 0: what a vector form leaves, with the gains the plain loop gives.
void MixResampledMonoFrom(const float* source, uint64_t position, uint64_t step, uint32_t firstFrame,
                          uint32_t frameCount, LinearGains gains, uint32_t mixChannels, float* mix);
// Like MixResampledMonoFrom, but for an interleaved float signal of channels samples per frame.
// The gains passed are still those of frame 0, not of firstFrame.
void MixDirectFrom(const float* signal, uint32_t channels, uint32_t firstFrame, uint32_t frameCount, LinearGains gains,
                   uint32_t mixChannels, float* mix);
void MixDirectPcm16From(const int16_t* signal, uint32_t channels, uint32_t firstFrame, uint32_t frameCount,
                        LinearGains gains, uint32_t mixChannels, float* mix);
void ToPcm16(const float* mix, uint32_t sampleCount, float master, uint8_t* out);
void AddEars(const float* left, const float* right, uint32_t frameCount, float* stereo);
void ResampleMono(const float* source, uint64_t position, uint64_t step, uint32_t frameCount, float* out);
// Adds into mix rather than overwriting it, with mixChannels floats per frame: the AVX2 form loads
// mix, adds its result and stores it back.
void MixResampledMono(const float* source, uint64_t position, uint64_t step, uint32_t frameCount, LinearGains gains,
                      uint32_t mixChannels, float* mix);
void MixDirect(const float* signal, uint32_t channels, uint32_t frameCount, LinearGains gains, uint32_t mixChannels,
               float* mix);
void MixDirectPcm16(const int16_t* signal, uint32_t channels, uint32_t frameCount, LinearGains gains,
                    uint32_t mixChannels, float* mix);
float DotProduct(const float* a, const float* b, uint32_t count);
// Unlike the From kernels, these take the vector forms' leftovers with input and out already
// advanced by the frames done, for example input + 32 and out + 32 with frameCount - 32.
void HrtfFir(const float* input, const float* reversedTaps, uint32_t tapCount, uint32_t frameCount, float* out);
void HrtfFirPair(const float* input, const float* reversedLeft, const float* reversedRight, uint32_t tapCount,
                 uint32_t frameCount, float* outLeft, float* outRight);
// Bins [first, binCount) of SpectraMultiplyAdd and TwoBlockMultiply.
void SpectraMultiplyAddFrom(const float* const* aRe, const float* const* aIm, const float* const* bRe,
                            const float* const* bIm, uint32_t pairCount, uint32_t first, uint32_t binCount,
                            float* sumRe, float* sumIm);
// The AVX2 caller passes first as the bin where its 8-wide loop stopped. With partitionCount 0 it
// runs no bins itself, so first is 0.
void TwoBlockMultiplyFrom(const float* const* aRe, const float* const* aIm, const float* const* bRe,
                          const float* const* bIm, uint32_t partitionCount, uint32_t first, uint32_t binCount,
                          float* newerRe, float* newerIm, float* olderRe, float* olderIm);
// Adds into sumRe and sumIm rather than overwriting them. For each bin and each pair, re += ar·br
// − ai·bi and im += ar·bi + ai·br.
void SpectraMultiplyAdd(const float* const* aRe, const float* const* aIm, const float* const* bRe,
                        const float* const* bIm, uint32_t pairCount, uint32_t binCount, float* sumRe, float* sumIm);
// Overwrites two sums per bin: newer = Σ a[p]·b[p] for p < partitionCount, and older = Σ a[p]·b[p
// − 1] for 1 ≤ p ≤ partitionCount, so a needs partitionCount + 1 spectra. With partitionCount 2:
// newer = a0·b0 + a1·b1 and older = a1·b0 + a2·b1.
void TwoBlockMultiply(const float* const* aRe, const float* const* aIm, const float* const* bRe,
                      const float* const* bIm, uint32_t partitionCount, uint32_t binCount, float* newerRe,
                      float* newerIm, float* olderRe, float* olderIm);
// The parts hold IEEE half floats, which are widened and weighted so that out[k] = Σ
// weights[j]·parts[j][k], overwriting out.
void BlendHalves(const uint16_t* const parts[4], const float weights[4], size_t count, float* out);
// The Fft size is a power of two of at least 64, so the AVX2 form's batches of 64 points always
// divide it evenly.
void FftForward(const Fft& fft, float* re, float* im);
void FftInverse(const Fft& fft, float* re, float* im);
void FftSplitTwoReal(const Fft& fft, const float* re, const float* im, float* aRe, float* aIm, float* bRe, float* bIm);
}  // namespace plain_form

namespace sse2_form {
void ToPcm16(const float* mix, uint32_t sampleCount, float master, uint8_t* out);
void AddEars(const float* left, const float* right, uint32_t frameCount, float* stereo);
void ResampleMono(const float* source, uint64_t position, uint64_t step, uint32_t frameCount, float* out);
// The AVX2 mixer hands its leftover frames to this function, anywhere from 0 to 7 of them, so it
// must take any frameCount.
void MixResampledMono(const float* source, uint64_t position, uint64_t step, uint32_t frameCount, LinearGains gains,
                      uint32_t mixChannels, float* mix);
void MixDirect(const float* signal, uint32_t channels, uint32_t frameCount, LinearGains gains, uint32_t mixChannels,
               float* mix);
void MixDirectPcm16(const int16_t* signal, uint32_t channels, uint32_t frameCount, LinearGains gains,
                    uint32_t mixChannels, float* mix);
float DotProduct(const float* a, const float* b, uint32_t count);
void HrtfFir(const float* input, const float* reversedTaps, uint32_t tapCount, uint32_t frameCount, float* out);
void HrtfFirPair(const float* input, const float* reversedLeft, const float* reversedRight, uint32_t tapCount,
                 uint32_t frameCount, float* outLeft, float* outRight);
}  // namespace sse2_form

namespace avx2_form {
// Runs 8-frame blocks only when frameCount >= 8. It then steps position, the gains and mix on by
// the frames done and hands the rest to sse2_form. Example: frameCount 21 with mixChannels 2 runs
// 16 frames here, then position += 16·step, left += 16·leftStep, mix += 32, and sse2 does the last
// 5.
void MixResampledMono(const float* source, uint64_t position, uint64_t step, uint32_t frameCount, LinearGains gains,
                      uint32_t mixChannels, float* mix);
// Skips sse2_form: at most 7 frames remain after the blocks of 32 and of 8, and they go straight
// to plain_form::HrtfFir.
void HrtfFir(const float* input, const float* reversedTaps, uint32_t tapCount, uint32_t frameCount, float* out);
void HrtfFirPair(const float* input, const float* reversedLeft, const float* reversedRight, uint32_t tapCount,
                 uint32_t frameCount, float* outLeft, float* outRight);
// At most 7 leftover bins go to plain_form::SpectraMultiplyAddFrom, with the same pointers and
// first set to where the 8-wide loop stopped.
void SpectraMultiplyAdd(const float* const* aRe, const float* const* aIm, const float* const* bRe,
                        const float* const* bIm, uint32_t pairCount, uint32_t binCount, float* sumRe, float* sumIm);
void TwoBlockMultiply(const float* const* aRe, const float* const* aIm, const float* const* bRe,
                      const float* const* bIm, uint32_t partitionCount, uint32_t binCount, float* newerRe,
                      float* newerIm, float* olderRe, float* olderIm);
// Needs F16C for the half-to-float loads. The leftover values go to plain_form::BlendHalves with
// each part and out advanced past the values already done.
void BlendHalves(const uint16_t* const parts[4], const float weights[4], size_t count, float* out);
// Runs the wide stages two at a time. Then, for each 64-point batch, it transposes eight rows,
// runs Forward8 across the lanes, and stores the result without transposing back.
void FftForward(const Fft& fft, float* re, float* im);
void FftInverse(const Fft& fft, float* re, float* im);
// Has its own loop only for 128 points; any other size goes to plain_form::FftSplitTwoReal.
void FftSplitTwoReal(const Fft& fft, const float* re, const float* im, float* aRe, float* aIm, float* bRe, float* bIm);
}  // namespace avx2_form

}  // namespace tavrik::platform
