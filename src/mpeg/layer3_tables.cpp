/*
 * Builds the constant tables that the Layer III stages read: the gain and scalefactor multipliers,
 * the small-value power table, the intensity ratios, the antialias pairs, the windows with the
 * IMDCT scales folded in, and the cosines of the DCT steps. Get constructs one shared instance on
 * its first call, and C++ runs that initialisation once even with concurrent callers. BandTableFor
 * separately turns a rate's boundary row into band starts and widths.
 */
#include "mpeg/layer3_tables.h"

#include <cmath>
#include <cstring>

namespace tavrik::mpeg {
namespace {

// Band boundaries in lines: ISO/IEC 11172-3 Table B.8 (MPEG-1) and ISO/IEC
// 13818-3 Table B.2 (MPEG-2); MPEG-2.5 at 11025 and 12000 Hz shares the 16000 Hz
// row, 8000 Hz has its own.
struct BandStarts {
  uint16_t longStart[23];
  uint16_t shortStart[14];
};

// Rows are indexed by sampleRateIndex. Long rows end at 576, and short rows end at 192 because
// short starts count lines per window (3 x 192 = 576).
constexpr BandStarts kMpeg1Bands[3] = {
    {{0, 4, 8, 12, 16, 20, 24, 30, 36, 44, 52, 62, 74, 90, 110, 134, 162, 196, 238, 288, 342, 418, 576},
     {0, 4, 8, 12, 16, 22, 30, 40, 52, 66, 84, 106, 136, 192}},  // 44100 Hz
    {{0, 4, 8, 12, 16, 20, 24, 30, 36, 42, 50, 60, 72, 88, 106, 128, 156, 190, 230, 276, 330, 384, 576},
     {0, 4, 8, 12, 16, 22, 28, 38, 50, 64, 80, 100, 126, 192}},  // 48000 Hz
    {{0, 4, 8, 12, 16, 20, 24, 30, 36, 44, 54, 66, 82, 102, 126, 156, 194, 240, 296, 364, 448, 550, 576},
     {0, 4, 8, 12, 16, 22, 30, 42, 58, 78, 104, 138, 180, 192}},  // 32000 Hz
};
constexpr BandStarts kMpeg2Bands[3] = {
    {{0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576},
     {0, 4, 8, 12, 18, 24, 32, 42, 56, 74, 100, 132, 174, 192}},  // 22050 Hz
    {{0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 114, 136, 162, 194, 232, 278, 332, 394, 464, 540, 576},
     {0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 136, 180, 192}},  // 24000 Hz
    {{0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576},
     {0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 134, 174, 192}},  // 16000 Hz
};
constexpr BandStarts kMpeg25Bands8000 = {
    {0, 12, 24, 36, 48, 60, 72, 88, 108, 132, 160, 192, 232, 280, 336, 400, 476, 566, 568, 570, 572, 574, 576},
    {0, 8, 16, 24, 36, 52, 72, 96, 124, 160, 162, 164, 166, 192}};

constexpr double kPi = 3.14159265358979323846;  // the value of 4 x atan(1)

}  // namespace

// Version 2 selects the MPEG-2 rows. Version 3 selects the 8000 Hz row for rate index 2 and the
// 16000 Hz row otherwise. Any other version selects MPEG-1, and a rate index of 3 or more falls
// back to 0. Widths are differences of starts; for example, 44100 Hz long band 6 is 30 - 24 = 6
// lines wide.
BandTable BandTableFor(uint32_t version, uint32_t sampleRateIndex) {
  const uint32_t rate = sampleRateIndex < 3 ? sampleRateIndex : 0;
  const BandStarts* starts = &kMpeg1Bands[rate];
  if (version == 2) starts = &kMpeg2Bands[rate];
  if (version == 3) starts = rate == 2 ? &kMpeg25Bands8000 : &kMpeg2Bands[2];
  BandTable table;
  for (int b = 0; b < 23; ++b) table.longStart[b] = starts->longStart[b];
  for (int b = 0; b < 14; ++b) table.shortStart[b] = starts->shortStart[b];
  for (int b = 0; b < 22; ++b) table.longWidth[b] = starts->longStart[b + 1] - starts->longStart[b];
  for (int b = 0; b < 13; ++b) table.shortWidth[b] = starts->shortStart[b + 1] - starts->shortStart[b];
  return table;
}

const Layer3Tables& Layer3Tables::Get() {
  static const Layer3Tables tables;
  return tables;
}

Layer3Tables::Layer3Tables() {
  // gain[i] = 2^((i - 156) / 4), so index 156 gives 1 and 160 gives 2. Requantize clamps its index
  // to 261, the last entry.
  for (int i = 0; i < 262; ++i) gain[i] = static_cast<float>(std::pow(2.0, (i - 156) / 4.0));
  for (int m = 1; m <= 2; ++m) {
    for (int j = 0; j < 4; ++j) {
      for (int k = 0; k < 32; ++k) {
        // Row (m - 1) x 4 + j holds 2^(-m(k + j)/2), so Requantize's row pre + 4 x scalefacScale
        // adds pre to the factor k. For example, row 4 with k = 1 gives 0.5.
        scalefacMultiplier[(m - 1) * 4 + j][k] = static_cast<float>(std::pow(2.0, -0.5 * m * (k + j)));
      }
    }
  }
  for (int v = -32; v < 32; ++v) {
    // The entry is cbrt(|v|) x v, which keeps the sign; v = -8 gives -16 at index 24.
    power[v + 32] = static_cast<float>(std::cbrt(std::fabs(static_cast<double>(v))) * v);
  }
  // subblockGain[j] = 4^-j, so j = 1 gives 0.25.
  for (int j = 0; j < 8; ++j) subblockGain[j] = static_cast<float>(std::pow(2.0, -2.0 * j));

  const double sqrt2 = std::sqrt(2.0);
  // Positions 0-6 split the left value between the channels as s/(s+c) and c/(s+c). Position 0
  // gives left 0 and right 1, and position 6 gives left 1 and right about 0. The M/S rows scale
  // both shares by sqrt2.
  for (int p = 0; p < 7; ++p) {
    const double a = p * kPi / 12.0;
    const double s = std::sin(a), c = std::cos(a);
    intensityMpeg1[0][p][0] = static_cast<float>(s / (s + c));
    intensityMpeg1[0][p][1] = static_cast<float>(c / (s + c));
    intensityMpeg1[1][p][0] = static_cast<float>(s / (s + c) * sqrt2);
    intensityMpeg1[1][p][1] = static_cast<float>(c / (s + c) * sqrt2);
  }
  // Position 7 is illegal: left stays, right is silent (or both get the
  // left value when M/S is also on).
  intensityMpeg1[0][7][0] = 1.0f;
  intensityMpeg1[0][7][1] = 0.0f;
  intensityMpeg1[1][7][0] = 1.0f;
  intensityMpeg1[1][7][1] = 1.0f;

  for (int s = 0; s < 2; ++s) {
    // io is 2^-0.25 or 2^-0.5. An odd p lowers the left share to io^((p+1)/2), an even nonzero p
    // lowers the right share to io^(p/2), and p = 0 keeps both at m. For example, s = 0 and p = 3
    // give a left share of 2^-0.5.
    const double io = std::pow(2.0, -(1 + s) / 4.0);
    for (int ms = 0; ms < 2; ++ms) {
      const double m = ms ? sqrt2 : 1.0;
      float (*pairs)[2] = intensityMpeg2[s][ms];
      for (int p = 0; p < 32; ++p) {
        double left = m, right = m;
        if (p & 1) left = std::pow(io, (p + 1) / 2) * m;
        else if (p > 0) right = std::pow(io, p / 2) * m;
        pairs[p][0] = static_cast<float>(left);
        pairs[p][1] = static_cast<float>(right);
      }
      // The illegal position leaves the band as plain or M/S stereo left it.
      pairs[7][0] = 1.0f;
      pairs[7][1] = ms ? 1.0f : 0.0f;
    }
  }

  constexpr double kAntialiasC[8] = {-0.6, -0.535, -0.33, -0.185, -0.095, -0.041, -0.0142, -0.0037};
  for (int i = 0; i < 8; ++i) {
    // Each pair is normalised so that cs^2 + ca^2 = 1.
    const double norm = std::sqrt(1.0 + kAntialiasC[i] * kAntialiasC[i]);
    antialiasCs[i] = static_cast<float>(1.0 / norm);
    antialiasCa[i] = static_cast<float>(kAntialiasC[i] / norm);
  }

  // ISO/IEC 11172-3 2.4.3.4.10.3: normal, start, short and stop windows.
  std::memset(imdctWindow, 0, sizeof imdctWindow);
  for (int i = 0; i < 36; ++i) {
    const float longWindow = static_cast<float>(std::sin(kPi / 36.0 * (i + 0.5)));
    imdctWindow[0][i] = longWindow;
    imdctWindow[1][i] = i < 18 ? longWindow
                        : i < 24 ? 1.0f
                        : i < 30 ? static_cast<float>(std::sin(kPi / 12.0 * (i - 18 + 0.5)))
                                 : 0.0f;
    imdctWindow[2][i] = i < 12 ? static_cast<float>(std::sin(kPi / 12.0 * (i + 0.5))) : 0.0f;
    imdctWindow[3][i] = i < 6 ? 0.0f
                        : i < 12 ? static_cast<float>(std::sin(kPi / 12.0 * (i - 6 + 0.5)))
                        : i < 18 ? 1.0f
                                 : longWindow;
  }
  for (int i = 0; i < 36; ++i) {
    // n maps output i to a DCT output: i 0-8 to 9-17, i 9-26 to 17 down to 0, and i 27-35 to 0-8.
    // The scale is 0.5/cos(pi(2n+1)/72), negated for i of 9 and above. For example, i = 0 uses n =
    // 9. The block type 2 rows stay zero because short blocks use imdctShortWindow.
    const int n = i < 9 ? i + 9 : (i < 27 ? 26 - i : i - 27);
    const double scale = (i < 9 ? 0.5 : -0.5) / std::cos(kPi / 72.0 * (2 * n + 1));
    for (int blockType = 0; blockType < 4; ++blockType) {
      imdctLongWindow[blockType][i] = blockType == 2 ? 0.0f : static_cast<float>(imdctWindow[blockType][i] * scale);
    }
  }
  for (int i = 0; i < 12; ++i) {
    // This is the same fold over 12 points: i 0-2 map to 3-5, i 3-8 to 5 down to 0, and i 9-11 to
    // 0-2.
    const int n = i < 3 ? i + 3 : (i < 9 ? 8 - i : i - 9);
    const double scale = (i < 3 ? 0.5 : -0.5) / std::cos(kPi / 24.0 * (2 * n + 1));
    imdctShortWindow[i] = static_cast<float>(imdctWindow[2][i] * scale);
  }
  // These fixed-angle cosines serve the 9-point DCTs, and halfSqrt3 (cos 30 degrees) serves the
  // 3-point ones.
  const auto degrees = [](double angle) { return static_cast<float>(std::cos(kPi / 180.0 * angle)); };
  cos10 = degrees(10);
  cos20 = degrees(20);
  cos40 = degrees(40);
  cos50 = degrees(50);
  cos70 = degrees(70);
  cos80 = degrees(80);
  halfSqrt3 = static_cast<float>(std::sqrt(3.0) / 2.0);
  // These are the per-output scales of the odd-half step: 0.5/cos(pi(2n+1)/36) for the 9-point
  // DCTs and the same form over 12 for the 3-point DCTs.
  for (int n = 0; n < 9; ++n) dct9OddScale[n] = static_cast<float>(0.5 / std::cos(kPi / 36.0 * (2 * n + 1)));
  for (int n = 0; n < 3; ++n) dct3OddScale[n] = static_cast<float>(0.5 / std::cos(kPi / 12.0 * (2 * n + 1)));
}

}  // namespace tavrik::mpeg
