// The settings record of TAVRIK_Init, copied and normalised field by field;
// the normalised copy is what the engine uses and the log shows.
#pragma once

#include <cstdint>

#include <tavrik/tavrik.h>

#include "engine/engine_lifecycle.h"

namespace tavrik::api {

// A null record counts as all zeros. deviceCount: the size of the device list.
InitParams NormaliseInitParams(const InitParams* given, int32_t deviceCount);

engine::EngineSettings ToEngineSettings(const InitParams& params);

}  // namespace tavrik::api
