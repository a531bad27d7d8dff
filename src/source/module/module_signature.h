// The signatures by which tracker module formats name themselves, so that a
// module is never taken for something else whose looser test its bytes happen
// to pass (raw MPEG finds plausible frame headers inside pattern and sample
// data).
#pragma once

#include <cstddef>
#include <cstdint>

namespace tavrik::source {

// Bytes from the start of the file that hold every signature looked for: the
// MOD tag sits at offset 1080.
inline constexpr size_t kModuleSignatureBytes = 1084;

// True when the first bytes of a file (size of them, fewer for a short file)
// carry the signature of a module format libmodplug reads.
bool HasModuleSignature(const uint8_t* head, size_t size);

}  // namespace tavrik::source
