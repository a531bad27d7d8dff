// Which vector instruction forms the kernels may use. The processor is read
// once; the environment variable TAVRIK_VECTOR_FORMS (plain, sse2, avx, avx2,
// avx512; unset or empty for the best) caps the forms everywhere, so one
// machine can run every form. A kernel keeps one function per form it has and takes the
// best one at or below the allowed form, looked up once per block.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>

namespace tavrik::cpu {

// Ordered: each form's processors have every form below it. Avx2 also
// implies FMA, which every processor with AVX2 has. Avx512 is the set every
// AVX-512 processor since the first server ones has: the foundation plus the
// byte and word, doubleword and quadword, and vector length extensions.
enum class VectorForm : uint8_t { Plain, Sse2, Avx, Avx2, Avx512 };
inline constexpr size_t kVectorFormCount = 5;
inline constexpr VectorForm kAllVectorForms[kVectorFormCount] = {
    VectorForm::Plain, VectorForm::Sse2, VectorForm::Avx, VectorForm::Avx2, VectorForm::Avx512};

// The best form the processor (and the operating system, for the AVX
// registers) supports, ignoring any cap.
VectorForm SupportedVectorForm();

// The lowercase name the environment variable takes: "plain", "sse2", ...
const char* VectorFormName(VectorForm form);

// The cap a value of TAVRIK_VECTOR_FORMS asks for, in any case; nullopt for
// an empty value (no cap) or one that names no form.
std::optional<VectorForm> ParseVectorFormCap(std::string_view value);

namespace detail {
inline constexpr uint8_t kFormNotYetRead = 0xFF;
// The allowed form, kFormNotYetRead until the first look-up. Constant
// initialised, so kernels chosen during static initialisation see it.
extern constinit std::atomic<uint8_t> allowedForm;
VectorForm ReadAllowedForm();
}  // namespace detail

// The best form kernels may use now: the supported form under the cap. One
// relaxed load, cheap enough for every block.
inline VectorForm AllowedVectorForm() {
  const uint8_t form = detail::allowedForm.load(std::memory_order_relaxed);
  if (form != detail::kFormNotYetRead) [[likely]]
    return static_cast<VectorForm>(form);
  return detail::ReadAllowedForm();
}

// Tests only: caps the forms in this process (never above what the processor
// supports), replacing the environment's cap. Kernels pick it up at their
// next block, so no other thread should be decoding or mixing meanwhile.
void SetVectorFormCapForTests(VectorForm cap);

// The best form at or below `allowed` among the forms a kernel has.
// Every kernel has a Plain form, the reference the others must match.
constexpr VectorForm BestFormAtOrBelow(VectorForm allowed, std::initializer_list<VectorForm> formsOfKernel) {
  VectorForm best = VectorForm::Plain;
  for (VectorForm form : formsOfKernel) {
    if (form <= allowed && form > best) best = form;
  }
  return best;
}

// The forms of one kernel, a function per form, resolved at compile time
// into a table indexed by the allowed form: the look-up per block is the
// relaxed load and one indexed read.
template <typename Function>
class VectorKernel {
 public:
  struct Form {
    VectorForm form;
    Function function;
  };

  // forms must include a Plain one.
  constexpr VectorKernel(std::initializer_list<Form> forms) {
    for (size_t allowed = 0; allowed < kVectorFormCount; ++allowed) {
      VectorForm best{};
      bool found = false;
      for (const Form& candidate : forms) {
        if (candidate.form <= static_cast<VectorForm>(allowed) && (!found || candidate.form > best)) {
          best = candidate.form;
          byAllowedForm_[allowed] = candidate.function;
          found = true;
        }
      }
    }
  }

  // The function for the form in force now.
  Function Allowed() const { return byAllowedForm_[static_cast<size_t>(AllowedVectorForm())]; }
  // The function a given allowed form would run.
  constexpr Function For(VectorForm allowed) const { return byAllowedForm_[static_cast<size_t>(allowed)]; }

 private:
  Function byAllowedForm_[kVectorFormCount]{};
};

}  // namespace tavrik::cpu
