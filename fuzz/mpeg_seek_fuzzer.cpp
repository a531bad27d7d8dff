// libFuzzer's driver for the MPEG seek harness.
#include "harnesses.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tavrik::fuzz::RunMpegSeekHarness(data, size);
  return 0;
}
