// The "[in]" and "[out]" lines of the records that cross the interface:
// vectors one component per line, EAX records one field per line in the
// field order of their version, ZoomFX records one line per field.
#pragma once

#include <string_view>

#include "api/call_frame.h"

namespace tavrik::api {

// One line per component: prefix + "x" + suffix, and so on, e.g. prefix
// "\t\t[in]Front->" and suffix "    = %f".
void VectorLines(CallFrame& frame, std::string_view prefix, std::string_view suffix, const Vector3& vector);

// direction is "[in]" or "[out]". A version outside 1 to 3 writes nothing.
void EaxListenerLines(CallFrame& frame, std::string_view direction, int32_t version,
                      const EaxListenerProperties& record);
void EaxChannelLines(CallFrame& frame, std::string_view direction, int32_t version,
                     const EaxChannelProperties& record);

void ZoomFxLines(CallFrame& frame, std::string_view direction, const ZoomFxProperties& record);

}  // namespace tavrik::api
