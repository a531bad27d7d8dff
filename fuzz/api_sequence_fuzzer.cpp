// libFuzzer's driver for the API-sequence harness.
#include "harnesses.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tavrik::fuzz::RunApiSequenceHarness(data, size);
  return 0;
}
