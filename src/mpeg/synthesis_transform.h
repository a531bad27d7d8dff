// The matrixing half of the synthesis filterbank: each time slot's 32
// subband samples become the 64-value V vector of ISO/IEC 11172-3 that the
// windowing reads. A fast 32-point DCT (Lee's factorisation: five butterfly
// stages, then additions for the odd outputs) runs on many slots at once, one
// slot per vector lane, so every butterfly is a plain vector add, subtract or
// multiply and the only shuffles are the transposes in and out.
#pragma once

#include <cstdint>

namespace tavrik::mpeg {

class SynthesisTransform {
 public:
  static constexpr uint32_t kSubbandCount = 32;
  static constexpr uint32_t kRowFloats = 64;  // one V vector

  // Slot i's 32 subband samples at subbands[i] become its V vector at
  // rows[i]; the slots may come from different channels. TransformSlots uses
  // the best vector form allowed; TransformSlotsPlain is the portable
  // reference. Every form performs the same operations on the same values in
  // the same order, so the rows are identical.
  static void TransformSlots(const float* const* subbands, float* const* rows, uint32_t slotCount);
  static void TransformSlotsPlain(const float* const* subbands, float* const* rows, uint32_t slotCount);

  // Builds the factor table on first use; called at decoder construction so
  // that decoding never does.
  static void BuildTables();
};

}  // namespace tavrik::mpeg
