// The FFT's 8-point transforms, written once for a float (one group of
// eight) and for a vector (a group per lane): the plain and the vector forms
// run the same arithmetic in the same order.
#pragma once

namespace tavrik::platform {

inline constexpr float kHalfRoot2 = 0.70710678118654752f;

// An 8-point transform of x[0..8), decimation in frequency: the result for
// bin m lands in x[ReverseBits(m, 3)]. V is a float (one group) or a vector
// (a group per lane); the arithmetic is the same.
template <typename V>
inline __attribute__((always_inline)) void Forward8(V* re, V* im) {
  const float h = kHalfRoot2;  // vectors take a scalar operand in every lane
  // Span 8: twiddles 1, (1-i)/√2, -i, (-1-i)/√2.
  V dr[4], di[4];
  for (int j = 0; j < 4; ++j) {
    dr[j] = re[j] - re[j + 4];
    di[j] = im[j] - im[j + 4];
    re[j] = re[j] + re[j + 4];
    im[j] = im[j] + im[j + 4];
  }
  re[4] = dr[0];
  im[4] = di[0];
  re[5] = (dr[1] + di[1]) * h;
  im[5] = (di[1] - dr[1]) * h;
  re[6] = di[2];
  im[6] = -dr[2];
  re[7] = (di[3] - dr[3]) * h;
  im[7] = -(dr[3] + di[3]) * h;
  // Span 4: twiddles 1, -i.
  for (int base = 0; base < 8; base += 4) {
    for (int j = 0; j < 2; ++j) {
      const V ar = re[base + j], ai = im[base + j], br = re[base + j + 2], bi = im[base + j + 2];
      re[base + j] = ar + br;
      im[base + j] = ai + bi;
      if (j == 0) {
        re[base + j + 2] = ar - br;
        im[base + j + 2] = ai - bi;
      } else {
        re[base + j + 2] = ai - bi;
        im[base + j + 2] = br - ar;
      }
    }
  }
  // Span 2.
  for (int base = 0; base < 8; base += 2) {
    const V ar = re[base], ai = im[base], br = re[base + 1], bi = im[base + 1];
    re[base] = ar + br;
    im[base] = ai + bi;
    re[base + 1] = ar - br;
    im[base + 1] = ai - bi;
  }
}

// Forward8 undone (times 8): decimation in time with conjugate twiddles.
template <typename V>
inline __attribute__((always_inline)) void Inverse8(V* re, V* im) {
  const float h = kHalfRoot2;  // vectors take a scalar operand in every lane
  for (int base = 0; base < 8; base += 2) {
    const V ar = re[base], ai = im[base], br = re[base + 1], bi = im[base + 1];
    re[base] = ar + br;
    im[base] = ai + bi;
    re[base + 1] = ar - br;
    im[base + 1] = ai - bi;
  }
  for (int base = 0; base < 8; base += 4) {
    for (int j = 0; j < 2; ++j) {
      const V ar = re[base + j], ai = im[base + j];
      V br = re[base + j + 2], bi = im[base + j + 2];
      if (j == 1) {  // times +i
        const V t = br;
        br = -bi;
        bi = t;
      }
      re[base + j] = ar + br;
      im[base + j] = ai + bi;
      re[base + j + 2] = ar - br;
      im[base + j + 2] = ai - bi;
    }
  }
  // Span 8: conjugate twiddles 1, (1+i)/√2, +i, (-1+i)/√2.
  V tr[4], ti[4];
  tr[0] = re[4];
  ti[0] = im[4];
  tr[1] = (re[5] - im[5]) * h;
  ti[1] = (re[5] + im[5]) * h;
  tr[2] = -im[6];
  ti[2] = re[6];
  tr[3] = -(re[7] + im[7]) * h;
  ti[3] = (re[7] - im[7]) * h;
  for (int j = 0; j < 4; ++j) {
    re[j + 4] = re[j] - tr[j];
    im[j + 4] = im[j] - ti[j];
    re[j] = re[j] + tr[j];
    im[j] = im[j] + ti[j];
  }
}

}  // namespace tavrik::platform
