#pragma once

#include <cstdint>

namespace tavrik::api {

// The name of error code -1 to -28 ("TAVRIK_ERROR_NO_SOUND" ...), or null for
// any other value.
const char* ErrorName(int32_t code);

}  // namespace tavrik::api
