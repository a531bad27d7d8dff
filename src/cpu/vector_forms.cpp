/*
 * Probes the processor once, caps the result by TAVRIK_VECTOR_FORMS and publishes the allowed form
 * in detail::allowedForm. ReadAllowedForm does this under a once flag and stores with a
 * compare-exchange against kFormNotYetRead, so a cap already stored by SetVectorFormCapForTests
 * survives. That setter recomputes from the supported form each time, so it can lower or raise the
 * cap within what the processor has.
 */
#include "cpu/vector_forms.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace tavrik::cpu {
namespace detail {
constinit std::atomic<uint8_t> allowedForm{kFormNotYetRead};
}  // namespace detail

namespace {

VectorForm ReadProcessor() {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
  // The AVX checks include the operating system saving the wide registers.
  __builtin_cpu_init();
  // Avx512 demands all four AVX-512 subsets plus AVX2 and FMA, so a processor with only the
  // foundation falls through to Avx2.
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl") &&
      __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) {
    return VectorForm::Avx512;
  }
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return VectorForm::Avx2;
  if (__builtin_cpu_supports("avx")) return VectorForm::Avx;
  if (__builtin_cpu_supports("sse2")) return VectorForm::Sse2;
#endif
  return VectorForm::Plain;
}

// Relies on the enum's declaration order: a smaller value is a lesser form.
VectorForm Lower(VectorForm a, VectorForm b) { return a < b ? a : b; }

}  // namespace

VectorForm SupportedVectorForm() {
  // A function-local static: the probe runs on the first call only, and concurrent first calls
  // wait for it.
  static const VectorForm supported = ReadProcessor();
  return supported;
}

const char* VectorFormName(VectorForm form) {
  switch (form) {
    case VectorForm::Plain: return "plain";
    case VectorForm::Sse2: return "sse2";
    case VectorForm::Avx: return "avx";
    case VectorForm::Avx2: return "avx2";
    case VectorForm::Avx512: return "avx512";
  }
  return "plain";
}

std::optional<VectorForm> ParseVectorFormCap(std::string_view value) {
  for (VectorForm form : kAllVectorForms) {
    const std::string_view name = VectorFormName(form);
    // Lengths are compared first, so a prefix such as "av" matches no form; each byte is
    // lowercased, so "AVX2" gives Avx2.
    if (value.size() != name.size()) continue;
    bool same = true;
    for (size_t i = 0; i < name.size(); ++i) {
      same = same && std::tolower(static_cast<unsigned char>(value[i])) == name[i];
    }
    if (same) return form;
  }
  return std::nullopt;
}

VectorForm detail::ReadAllowedForm() {
  // The environment is read once; a test's cap set before the first look-up
  // is kept.
  static std::once_flag once;
  std::call_once(once, [] {
    VectorForm allowed = SupportedVectorForm();
    if (const char* value = std::getenv("TAVRIK_VECTOR_FORMS")) {
      if (const std::optional<VectorForm> cap = ParseVectorFormCap(value)) {
        allowed = Lower(allowed, *cap);
      } else if (*value != '\0') {
        std::fprintf(stderr,
                     "Tavrik: TAVRIK_VECTOR_FORMS=%s names no form (plain, sse2, avx, avx2, avx512); not capped\n",
                     value);
      }
    }
    uint8_t expected = kFormNotYetRead;
    allowedForm.compare_exchange_strong(expected, static_cast<uint8_t>(allowed), std::memory_order_relaxed);
  });
  return static_cast<VectorForm>(allowedForm.load(std::memory_order_relaxed));
}

void SetVectorFormCapForTests(VectorForm cap) {
  detail::allowedForm.store(static_cast<uint8_t>(Lower(SupportedVectorForm(), cap)), std::memory_order_relaxed);
}

}  // namespace tavrik::cpu
