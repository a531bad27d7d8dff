// The choice of vector kernel forms: the names the environment variable
// takes, the cap never reaching above the processor, and each kernel's table
// taking its best form at or below the one allowed.
#include "cpu/vector_forms.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace tavrik::cpu {
namespace {

TEST(VectorFormsTest, ParsesTheEnvironmentValues) {
  struct Case {
    const char* value;
    std::optional<VectorForm> cap;
  };
  const Case cases[] = {
      {"plain", VectorForm::Plain}, {"sse2", VectorForm::Sse2}, {"avx", VectorForm::Avx},
      {"avx2", VectorForm::Avx2},   {"AVX2", VectorForm::Avx2}, {"Sse2", VectorForm::Sse2},
      {"avx512", VectorForm::Avx512}, {"AVX512", VectorForm::Avx512},
      {"", std::nullopt},           {"sse", std::nullopt},      {"avx512f", std::nullopt},
      {"avx ", std::nullopt},       {"plainx", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseVectorFormCap(c.value), c.cap) << '"' << c.value << '"';
  for (VectorForm form : kAllVectorForms) EXPECT_EQ(ParseVectorFormCap(VectorFormName(form)), form);
}

TEST(VectorFormsTest, TheCapNeverExceedsTheProcessor) {
  const VectorForm before = AllowedVectorForm();
  for (VectorForm cap : kAllVectorForms) {
    SetVectorFormCapForTests(cap);
    EXPECT_EQ(AllowedVectorForm(), cap <= SupportedVectorForm() ? cap : SupportedVectorForm()) << VectorFormName(cap);
  }
  SetVectorFormCapForTests(before);
#if defined(__x86_64__)
  EXPECT_GE(SupportedVectorForm(), VectorForm::Sse2);  // part of the x86-64 baseline
#endif
}

// Run once by CTest with TAVRIK_VECTOR_FORMS set as well as without it: the
// variable caps the forms of the whole process from the first look-up on.
TEST(VectorFormsTest, TheEnvironmentCapsTheForms) {
  const char* value = std::getenv("TAVRIK_VECTOR_FORMS");
  const std::optional<VectorForm> cap = value ? ParseVectorFormCap(value) : std::nullopt;
  const VectorForm expected = cap && *cap < SupportedVectorForm() ? *cap : SupportedVectorForm();
  EXPECT_EQ(AllowedVectorForm(), expected) << (value ? value : "(unset)");
}

int Plain() { return 0; }
int Sse2() { return 2; }
int Avx() { return 3; }
int Avx2() { return 4; }
int Avx512() { return 5; }

TEST(VectorFormsTest, KernelsTakeTheirBestFormAtOrBelowTheAllowedOne) {
  using Function = int (*)();
  struct Case {
    const char* kernel;
    VectorKernel<Function> forms;
    int byAllowedForm[kVectorFormCount];  // plain, sse2, avx, avx2, avx512
  };
  const Case cases[] = {
      {"plain only", {{VectorForm::Plain, Plain}}, {0, 0, 0, 0, 0}},
      {"plain, avx2", {{VectorForm::Plain, Plain}, {VectorForm::Avx2, Avx2}}, {0, 0, 0, 4, 4}},
      {"plain, sse2, avx", {{VectorForm::Plain, Plain}, {VectorForm::Sse2, Sse2}, {VectorForm::Avx, Avx}},
       {0, 2, 3, 3, 3}},
      {"listed out of order", {{VectorForm::Avx, Avx}, {VectorForm::Plain, Plain}, {VectorForm::Sse2, Sse2}},
       {0, 2, 3, 3, 3}},
      {"plain, avx, avx512", {{VectorForm::Plain, Plain}, {VectorForm::Avx, Avx}, {VectorForm::Avx512, Avx512}},
       {0, 0, 3, 3, 5}},
  };
  for (const Case& c : cases) {
    for (VectorForm allowed : kAllVectorForms) {
      EXPECT_EQ(c.forms.For(allowed)(), c.byAllowedForm[static_cast<size_t>(allowed)])
          << c.kernel << " allowed " << VectorFormName(allowed);
      const VectorForm best = allowed == VectorForm::Avx ? VectorForm::Sse2
                              : allowed == VectorForm::Avx512 ? VectorForm::Avx2
                                                              : allowed;
      EXPECT_EQ(BestFormAtOrBelow(allowed, {VectorForm::Sse2, VectorForm::Avx2}), best);
    }
  }
  // The look-up follows the cap in force.
  const VectorForm before = AllowedVectorForm();
  const VectorKernel<Function> kernel{{VectorForm::Plain, Plain}, {VectorForm::Sse2, Sse2}};
  SetVectorFormCapForTests(VectorForm::Plain);
  EXPECT_EQ(kernel.Allowed()(), 0);
  if (SupportedVectorForm() >= VectorForm::Sse2) {
    SetVectorFormCapForTests(VectorForm::Sse2);
    EXPECT_EQ(kernel.Allowed()(), 2);
  }
  SetVectorFormCapForTests(before);
}

}  // namespace
}  // namespace tavrik::cpu
