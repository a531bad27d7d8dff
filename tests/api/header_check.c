#include <tavrik/tavrik.h>

/* The short names and the prefixed ones are the same types. */
TAVRIK_STATIC_ASSERT(sizeof(TAVRIK_SampleDefault) == sizeof(SampleDefault), "one record under two names");

/* The room presets run without a gap from "no room" to the last environment. */
TAVRIK_STATIC_ASSERT(TAVRIK_ENVIRONMENT_PSYCHOTIC - TAVRIK_ENVIRONMENT_NONE == 26, "27 room presets");

int tavrik_header_check_c(void) {
  const int32_t settings[] = {TAVRIK_SPEAKER_SURROUND, TAVRIK_3D_LIGHT_HRTF, TAVRIK_ENVIRONMENT_NONE};
  InitParams params = {0};
  TAVRIK_InitParams* prefixed = &params;
  Vector3 position = {1.0f, 2.0f, 3.0f};
  TAVRIK_Vector3* same = &position;
  return (int)sizeof(*prefixed) + (int)same->x + (TAVRIK_ErrorName(-1)[0] == 'T') + settings[2];
}
