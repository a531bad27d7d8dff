/*
 * Turns the library's negative error codes into their names by indexing a fixed table of 28
 * entries, one per code from -1 to -28.
 */
#include "api/error_names.h"

#include <array>
#include <cstddef>

namespace tavrik::api {
namespace {

// Entry (-code - 1) names code: -1 is entry 0.
constexpr std::array<const char*, 28> kErrorNames{
    "TAVRIK_ERROR_NO_SOUND",
    "TAVRIK_ERROR_MEMORY",
    "TAVRIK_ERROR_UNINITIALIZED",
    "TAVRIK_ERROR_INVALID_PARAM",
    "TAVRIK_ERROR_CREATE_WINDOW",
    "TAVRIK_ERROR_CREATE_DIRECT_SOUND",
    "TAVRIK_ERROR_CREATE_THREAD",
    "TAVRIK_ERROR_SET_LISTENER_PARAM",
    "TAVRIK_ERROR_GET_LISTENER_PARAM",
    "TAVRIK_ERROR_NO_FREE_CHANNEL",
    "TAVRIK_ERROR_CREATE_CHANNEL",
    "TAVRIK_ERROR_CHANNEL_NOT_FOUND",
    "TAVRIK_ERROR_SET_CHANNEL_PARAM",
    "TAVRIK_ERROR_GET_CHANNEL_PARAM",
    "TAVRIK_ERROR_METHOD",
    "TAVRIK_ERROR_ALGORITHM",
    "TAVRIK_ERROR_NO_EAX",
    "TAVRIK_ERROR_EAX_VERSION",
    "TAVRIK_ERROR_SET_EAX_PARAM",
    "TAVRIK_ERROR_GET_EAX_PARAM",
    "TAVRIK_ERROR_NO_ZOOMFX",
    "TAVRIK_ERROR_SET_ZOOMFX_PARAM",
    "TAVRIK_ERROR_GET_ZOOMFX_PARAM",
    "TAVRIK_ERROR_UNKNOWN",
    "TAVRIK_ERROR_SAMPLE_INIT",
    "TAVRIK_ERROR_SAMPLE_BAD",
    "TAVRIK_ERROR_SET_MIXER_PARAM",
    "TAVRIK_ERROR_GET_MIXER_PARAM",
};

}  // namespace

const char* ErrorName(int32_t code) {
  // The bounds match the table's 28 entries. Code -28 reads the last entry,
  // TAVRIK_ERROR_GET_MIXER_PARAM. Zero, positive codes and anything below -28 give null instead of
  // reading outside the table.
  if (code > -1 || code < -28) return nullptr;
  return kErrorNames[static_cast<size_t>(-code - 1)];
}

}  // namespace tavrik::api
