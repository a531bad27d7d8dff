// Diffuse-field equalisation of a head response set. The measured responses
// still carry the measurement chain (loudspeaker, microphone) and the ear
// canal's resonance, which every direction shares: the power response
// averaged over all directions and both ears shows them. One minimum-phase
// filter, the inverse of that average (smoothed to a third of an octave,
// its boost and cut bounded), applied to every response alike, leaves the
// set level across frequency on average, as a pan is, and keeps what tells
// directions apart: the differences between directions and between the
// ears, and each response's onset.
#pragma once

#include <cstdint>

namespace tavrik::platform {

// responses: responseCount responses of lengthTaps taps each, at rateHz,
// equalised in place so that the mean power of one ear over the set is one
// half at every frequency (both ears together: one, as an equal-power pan).
// Frequencies the measurement did not reach (below kLowestEqualisedHz, above
// 0.4 times the lower of measuredRateHz and rateHz) take the filter's gain at
// their edge. False, and nothing changed, when the set holds no sound.
bool EqualiseDiffuseField(float* responses, uint32_t responseCount, uint32_t lengthTaps, uint32_t measuredRateHz,
                          uint32_t rateHz);

inline constexpr float kLowestEqualisedHz = 20.0f;
// Bounds of the filter's gain: the set's own level is never raised or
// lowered by more than this at any frequency.
inline constexpr float kEqualiserLimitDb = 18.0f;

}  // namespace tavrik::platform
