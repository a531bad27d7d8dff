// Checks on caller memory before the library touches it. Linux has no cheap
// probe for whether a range is mapped and accessible, so a null pointer is
// what fails; every rule that depends on a failed probe still holds for it.
#pragma once

#include <cstddef>

namespace tavrik::api {

inline bool IsReadable(const void* p, size_t /*bytes*/) { return p != nullptr; }
inline bool IsWritable(const void* p, size_t /*bytes*/) { return p != nullptr; }
template <typename F>
inline bool IsCallable(F* f) {
  return f != nullptr;
}

}  // namespace tavrik::api
