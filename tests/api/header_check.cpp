/*
 * Checks at compile time that the short names and the TAVRIK_-prefixed names are the very same C++
 * types, that the 27 room presets are contiguous, and that the setting constants are constant
 * expressions.
 */
#include <tavrik/tavrik.h>

#include <type_traits>

static_assert(std::is_same_v<InitParams, TAVRIK_InitParams>);
static_assert(std::is_same_v<EaxListenerProperties, TAVRIK_EaxListenerProperties>);
static_assert(std::is_same_v<ZoomFxProperties, TAVRIK_ZoomFxProperties>);

static_assert(TAVRIK_ENVIRONMENT_PSYCHOTIC - TAVRIK_ENVIRONMENT_NONE == 26, "27 room presets");

int tavrik_header_check_cxx() {
  constexpr int32_t settings[] = {TAVRIK_SPEAKER_SURROUND, TAVRIK_3D_LIGHT_HRTF, TAVRIK_ENVIRONMENT_NONE};
  return static_cast<int>(sizeof(EaxListenerProperties)) + settings[2];
}
