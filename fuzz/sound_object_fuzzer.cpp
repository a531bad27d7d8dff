// libFuzzer's driver for the sound object harness.
#include "harnesses.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tavrik::fuzz::RunSoundObjectHarness(data, size);
  return 0;
}
