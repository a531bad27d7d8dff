// The inverse MDCTs of the Layer III hybrid filterbank (ISO/IEC 11172-3
// 2.4.3.4.10.2) with windowing, overlap-add and frequency inversion, for a
// run of subbands at once.
//
// The 36-point IMDCT of 18 lines is an 18-point DCT-IV unfolded by symmetry.
// That DCT-IV is an 18-point DCT-III of the sums of neighbouring lines,
// scaled per output; the DCT-III splits into two 9-point DCT-IIIs (its even
// half directly, its odd half, a 9-point DCT-IV, by the same step again). The
// 12-point IMDCT of short blocks takes the same path down to 3-point DCTs.
// The per-output scales and the signs of the unfolding are folded into the
// window tables.
//
// Subband samples and the stored overlap are laid out [time slot][subband],
// the layout the synthesis reads, so the vector forms work across neighbouring
// subbands, one subband per lane, and every lane does exactly the arithmetic
// of the plain form: all forms give identical results.
#pragma once

#include <cstdint>

#include "mpeg/layer3_tables.h"

namespace tavrik::mpeg {

inline constexpr uint32_t kHybridTimeSlots = 18;
inline constexpr uint32_t kHybridSubbands = 32;

// Subbands [firstSubband, endSubband) of one granule and channel: the 18 lines
// of subband sb at lines[18 sb ...] go through the IMDCT (long blocks with
// window longWindow, one of tables.imdctLongWindow; short blocks when
// longWindow is null) and are added to overlap[t][sb]; output[t][sb] takes
// the sum, with odd subbands negated in odd slots, and overlap[t][sb] the
// second half of the IMDCT for the next granule. endSubband is at most 32;
// the lines of subband sb must be readable for every sb in the run.
void InverseMdctSubbands(const float* lines, uint32_t firstSubband, uint32_t endSubband,
                         const float* longWindow, const Layer3Tables& tables,
                         float (*overlap)[kHybridSubbands], float (*output)[kHybridSubbands]);
// The same one subband at a time with the portable code; results are identical.
void InverseMdctSubbandsPlain(const float* lines, uint32_t firstSubband, uint32_t endSubband,
                              const float* longWindow, const Layer3Tables& tables,
                              float (*overlap)[kHybridSubbands], float (*output)[kHybridSubbands]);

}  // namespace tavrik::mpeg
