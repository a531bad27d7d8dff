// Runs a test once per vector form, for checking every kernel form against
// the plain one on whatever processor runs the tests: parameterise with
// ::testing::ValuesIn(cpu::kAllVectorForms). Forms the processor lacks are
// skipped; the form in force before is restored afterwards.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "cpu/vector_forms.h"

namespace tavrik::testing {

class VectorFormTest : public ::testing::TestWithParam<cpu::VectorForm> {
 protected:
  void SetUp() override {
    previous_ = cpu::AllowedVectorForm();
    if (GetParam() > cpu::SupportedVectorForm()) {
      GTEST_SKIP() << "the processor lacks " << cpu::VectorFormName(GetParam());
    }
    cpu::SetVectorFormCapForTests(GetParam());
  }
  void TearDown() override { cpu::SetVectorFormCapForTests(previous_); }

 private:
  cpu::VectorForm previous_ = cpu::VectorForm::Plain;
};

inline std::string VectorFormTestName(const ::testing::TestParamInfo<cpu::VectorForm>& info) {
  return cpu::VectorFormName(info.param);
}

}  // namespace tavrik::testing
