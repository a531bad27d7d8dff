// The inverse MDCTs of the Layer III hybrid filterbank (ISO/IEC 11172-3
// 2.4.3.4.10.2), computed through DCT-IV transforms of half their length:
// the 36-point IMDCT of 18 lines is an 18-point DCT-IV unfolded by symmetry,
// the 12-point one of 6 lines a 6-point DCT-IV.
#pragma once

#include "mpeg/layer3_tables.h"

namespace tavrik::mpeg {

// One long-block subband: 18 lines to 36 windowed output values. window and
// out hold 40 floats (the last 4 window values zero; out[36..39] scratch).
void InverseMdct36(const float* lines, const float* window, const Layer3Tables& tables, float* out);
// The same with the portable loop; results are identical.
void InverseMdct36Plain(const float* lines, const float* window, const Layer3Tables& tables, float* out);

// One short-block subband: 18 lines, window-interleaved (line x 3 + window),
// to three windowed 12-point IMDCTs overlapped at offsets 6, 12 and 18 of the
// 36 output values.
void InverseMdctShort(const float* lines, const float* shortWindow, const Layer3Tables& tables, float* out);

}  // namespace tavrik::mpeg
