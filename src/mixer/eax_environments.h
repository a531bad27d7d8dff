// The 26 standard EAX environments as the listener of version 3 takes them.
// Choosing an environment loads its values; a version 1 record names only
// the environment and three of them, a version 2 record leaves out the
// version 3 fields, and the rest comes from here.
#pragma once

#include <cstdint>

#include "device_records/eax_records.h"

namespace tavrik::platform {

// environment below kEaxEnvironmentCount; the generic room for any other.
const EaxListener3& EaxEnvironment(uint32_t environment);

}  // namespace tavrik::platform
