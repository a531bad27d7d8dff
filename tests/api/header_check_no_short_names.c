/* A game with records of its own under the short names: with
 * TAVRIK_NO_SHORT_NAMES the header declares only the prefixed ones. */
typedef struct Vector3 {
  double x, y, z;
} Vector3;
typedef struct InitParams {
  const char* title;
} InitParams;

#define TAVRIK_NO_SHORT_NAMES
#include <tavrik/tavrik.h>

int tavrik_header_check_no_short_names_c(void) {
  Vector3 game = {1.0, 2.0, 3.0};
  TAVRIK_Vector3 sound = {1.0f, 2.0f, 3.0f};
  TAVRIK_InitParams params = {0};
  return (int)(game.x + sound.x) + params.Channels + (TAVRIK_ErrorName(-28)[0] == 'T');
}
