#include <tavrik/tavrik.h>

/* The short names and the prefixed ones are the same types. */
TAVRIK_STATIC_ASSERT(sizeof(TAVRIK_SampleDefault) == sizeof(SampleDefault), "one record under two names");

int tavrik_header_check_c(void) {
  InitParams params = {0};
  TAVRIK_InitParams* prefixed = &params;
  Vector3 position = {1.0f, 2.0f, 3.0f};
  TAVRIK_Vector3* same = &position;
  return (int)sizeof(*prefixed) + (int)same->x + (TAVRIK_ErrorName(-1)[0] == 'T');
}
