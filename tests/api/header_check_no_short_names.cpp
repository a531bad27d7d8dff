// A game whose own types carry the short names, in the global namespace.
struct Vector3 {
  double x, y, z;
};
class SampleDefault {};

#define TAVRIK_NO_SHORT_NAMES
#include <tavrik/tavrik.h>

int tavrik_header_check_no_short_names_cxx() {
  Vector3 game{1.0, 2.0, 3.0};
  TAVRIK_Vector3 sound{1.0f, 2.0f, 3.0f};
  TAVRIK_SampleDefault defaults{};
  return static_cast<int>(game.x + sound.x) + defaults.Volume;
}
