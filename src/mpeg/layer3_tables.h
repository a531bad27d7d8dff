// Constant tables of Layer III decoding: scale factor bands by version and
// sample rate, and the numeric tables built once by formula (gains, the 4/3
// power, intensity ratios, antialias butterflies, IMDCT windows and cosines).
#pragma once

#include <cstdint>

namespace tavrik::mpeg {

// Scale factor band boundaries in lines of one granule (576 lines).
struct BandTable {
  uint16_t longStart[23] = {};   // long band b spans longStart[b] .. longStart[b + 1]
  uint16_t shortStart[14] = {};  // per window; the lines of short band b start at 3 x shortStart[b]
  uint16_t longWidth[22] = {};
  uint16_t shortWidth[13] = {};
};

// version 1, 2 or 3 (MPEG-2.5) and the header's sample-rate index 0..2.
BandTable BandTableFor(uint32_t version, uint32_t sampleRateIndex);

// Long-block preemphasis added to the scale factors when preflag is set.
inline constexpr uint8_t kPretab[22] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                        1, 1, 1, 1, 2, 2, 3, 3, 3, 2, 0};

// MPEG-1 scale factor bit widths by scalefac_compress.
inline constexpr uint8_t kSlen1[16] = {0, 0, 0, 0, 3, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4};
inline constexpr uint8_t kSlen2[16] = {0, 1, 2, 3, 0, 1, 2, 3, 1, 2, 3, 1, 2, 3, 2, 3};

// MPEG-2/2.5 scale factor partitions (ISO/IEC 13818-3 Table B.2.4.3.4): bands
// per partition for each slen row and block kind (long, short, mixed). Short
// counts are in bands, each read as three windows; mixed rows count the six
// long bands first.
inline constexpr uint8_t kPartitionBands[6][3][4] = {
    {{6, 5, 5, 5}, {3, 3, 3, 3}, {6, 3, 3, 3}},
    {{6, 5, 7, 3}, {3, 3, 4, 2}, {6, 3, 4, 2}},
    {{11, 10, 0, 0}, {6, 6, 0, 0}, {6, 3, 6, 0}},
    {{7, 7, 7, 0}, {4, 4, 4, 0}, {6, 5, 4, 0}},
    {{6, 6, 6, 3}, {4, 3, 3, 2}, {6, 4, 3, 2}},
    {{8, 8, 5, 0}, {5, 4, 3, 0}, {6, 6, 3, 0}},
};

class Layer3Tables {
 public:
  static const Layer3Tables& Get();

  // 2^((i - 156) / 4); global_gain g uses entry g + 6 (the standard's
  // 2^((g - 210) / 4) times 32768), M/S frames g + 4.
  float gain[262];
  // 2^(-0.5 x m x (k + j)) for m = 1, 2, j = 0..3, k = 0..31, row (m - 1) x 4 + j.
  float scalefacMultiplier[8][32];
  // sign(v) x |v|^(4/3) for v = -32..31, at index v + 32.
  float power[64];
  float subblockGain[8];  // 2^(-2 x j)
  // MPEG-1 intensity ratio pairs (left, right) by position 0..7; set 1 for M/S frames.
  float intensityMpeg1[2][8][2];
  // MPEG-2 intensity ratio pairs [intensity_scale][M/S][entry][left, right];
  // slen s uses entries 2^s - 1 .. 2^(s + 1) - 2, the last being the illegal position.
  float intensityMpeg2[2][2][64][2];
  float antialiasCs[8];
  float antialiasCa[8];
  alignas(32) float imdctWindow[4][40];  // by block type; 36 values and 4 zeros for 8-wide loads
  // 36-point IMDCT as an 18-point DCT-IV: cos(pi / 72 x (2n + 1)(2k + 1)), [k][n],
  // n padded to 24 for 4- and 8-wide loads.
  alignas(32) float dct18[18][24];
  // The 36 IMDCT outputs straight from the lines, before windowing: column i
  // is column m of dct18 with the sign of the unfolding (i < 9: +u[i + 9];
  // i < 27: -u[26 - i]; else -u[i - 27]), padded to 40.
  alignas(32) float imdct36[18][40];
  // 12-point IMDCT as a 6-point DCT-IV: cos(pi / 24 x (2n + 1)(2k + 1)), [k][n].
  float dct6[6][8];

 private:
  Layer3Tables();
};

}  // namespace tavrik::mpeg
