#include "dsp/vector_kernels.h"

#include "dsp/kernel_forms.h"

namespace tavrik::platform {
namespace {

constexpr VectorKernels kPlain{
    plain_form::ToPcm16,   plain_form::AddEars,       plain_form::ResampleMono,
    plain_form::MixResampledMono, plain_form::MixDirect, plain_form::MixDirectPcm16,
    plain_form::DotProduct, plain_form::HrtfFir,      plain_form::HrtfFirPair,
    plain_form::SpectraMultiplyAdd, plain_form::TwoBlockMultiply, plain_form::BlendHalves,
    plain_form::FftForward, plain_form::FftInverse, plain_form::FftSplitTwoReal,
};

constexpr VectorKernels kSse2{
    sse2_form::ToPcm16,   sse2_form::AddEars,       sse2_form::ResampleMono,
    sse2_form::MixResampledMono, sse2_form::MixDirect, sse2_form::MixDirectPcm16,
    sse2_form::DotProduct, sse2_form::HrtfFir,      sse2_form::HrtfFirPair,
    plain_form::SpectraMultiplyAdd, plain_form::TwoBlockMultiply, plain_form::BlendHalves,
    plain_form::FftForward, plain_form::FftInverse, plain_form::FftSplitTwoReal,
};

// What AVX2 adds nothing to runs the SSE2 form, and what SSE2 adds nothing
// to the plain one.
constexpr VectorKernels kAvx2{
    sse2_form::ToPcm16,   sse2_form::AddEars,       sse2_form::ResampleMono,
    avx2_form::MixResampledMono, sse2_form::MixDirect, sse2_form::MixDirectPcm16,
    sse2_form::DotProduct, avx2_form::HrtfFir,      avx2_form::HrtfFirPair,
    avx2_form::SpectraMultiplyAdd, avx2_form::TwoBlockMultiply, avx2_form::BlendHalves,
    avx2_form::FftForward, avx2_form::FftInverse, avx2_form::FftSplitTwoReal,
};

}  // namespace

const cpu::VectorKernel<const VectorKernels*> kVectorKernelTables{
    {cpu::VectorForm::Plain, &kPlain}, {cpu::VectorForm::Sse2, &kSse2}, {cpu::VectorForm::Avx2, &kAvx2}};

}  // namespace tavrik::platform
