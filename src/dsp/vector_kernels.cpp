/*
 * Defines one constant table of kernel functions per instruction form and publishes them, keyed by
 * form, for Kernels() and KernelsFor() to read. The SSE2 table takes sse2_form where that form has
 * a loop, and plain_form for the spectral, half-precision blend and FFT entries. The AVX2 table
 * mixes avx2_form and sse2_form entries. Each caller reads a whole table at once, so a change of
 * allowed form switches every kernel together.
 */
#include "dsp/vector_kernels.h"

#include "dsp/kernel_forms.h"

namespace tavrik::platform {
namespace {

// Every entry here is the plain form. The SSE2 and AVX2 tables point at several of these same
// functions, so changing one of them changes those forms as well.
constexpr VectorKernels kPlain{
    .toPcm16 = plain_form::ToPcm16,
    .addEars = plain_form::AddEars,
    .resampleMono = plain_form::ResampleMono,
    .mixResampledMono = plain_form::MixResampledMono,
    .mixDirect = plain_form::MixDirect,
    .mixDirectPcm16 = plain_form::MixDirectPcm16,
    .dotProduct = plain_form::DotProduct,
    .hrtfFir = plain_form::HrtfFir,
    .hrtfFirPair = plain_form::HrtfFirPair,
    .spectraMultiplyAdd = plain_form::SpectraMultiplyAdd,
    .twoBlockMultiply = plain_form::TwoBlockMultiply,
    .blendHalves = plain_form::BlendHalves,
    .fftForward = plain_form::FftForward,
    .fftInverse = plain_form::FftInverse,
    .fftSplitTwoReal = plain_form::FftSplitTwoReal,
};

// A kernel with no SSE2 loop runs its plain form there.
constexpr VectorKernels kSse2{
    .toPcm16 = sse2_form::ToPcm16,
    .addEars = sse2_form::AddEars,
    .resampleMono = sse2_form::ResampleMono,
    .mixResampledMono = sse2_form::MixResampledMono,
    .mixDirect = sse2_form::MixDirect,
    .mixDirectPcm16 = sse2_form::MixDirectPcm16,
    .dotProduct = sse2_form::DotProduct,
    .hrtfFir = sse2_form::HrtfFir,
    .hrtfFirPair = sse2_form::HrtfFirPair,
    .spectraMultiplyAdd = plain_form::SpectraMultiplyAdd,
    .twoBlockMultiply = plain_form::TwoBlockMultiply,
    .blendHalves = plain_form::BlendHalves,
    .fftForward = plain_form::FftForward,
    .fftInverse = plain_form::FftInverse,
    .fftSplitTwoReal = plain_form::FftSplitTwoReal,
};

// A kernel with no AVX2 loop runs its SSE2 form there, or its plain one.
constexpr VectorKernels kAvx2{
    .toPcm16 = sse2_form::ToPcm16,
    .addEars = sse2_form::AddEars,
    .resampleMono = sse2_form::ResampleMono,
    .mixResampledMono = avx2_form::MixResampledMono,
    .mixDirect = sse2_form::MixDirect,
    .mixDirectPcm16 = sse2_form::MixDirectPcm16,
    .dotProduct = sse2_form::DotProduct,
    .hrtfFir = avx2_form::HrtfFir,
    .hrtfFirPair = avx2_form::HrtfFirPair,
    .spectraMultiplyAdd = avx2_form::SpectraMultiplyAdd,
    .twoBlockMultiply = avx2_form::TwoBlockMultiply,
    .blendHalves = avx2_form::BlendHalves,
    .fftForward = avx2_form::FftForward,
    .fftInverse = avx2_form::FftInverse,
    .fftSplitTwoReal = avx2_form::FftSplitTwoReal,
};

}  // namespace

// Each VectorForm is paired with its table's address. Allowed() and For() in the header look
// tables up through these pairs.
const cpu::VectorKernel<const VectorKernels*> kVectorKernelTables{
    {cpu::VectorForm::Plain, &kPlain}, {cpu::VectorForm::Sse2, &kSse2}, {cpu::VectorForm::Avx2, &kAvx2}};

}  // namespace tavrik::platform
