#include "source/container.h"

#include <algorithm>
#include <cstdio>

namespace tavrik::source {

int64_t Container::PositionData(uint32_t byteOffset) {
  DataPos = std::min(byteOffset, DataSize);
  // A data window that claims to run past 4 GiB must not wrap to the start of
  // the file; the reader clamps to its end anyway.
  const uint64_t absolute = uint64_t{DataStart} + DataPos;
  return Source.Seek(static_cast<uint32_t>(std::min<uint64_t>(absolute, UINT32_MAX)));
}

std::optional<int64_t> Container::SeekTarget(int64_t offset, int origin) const {
  switch (origin) {
    case SEEK_SET: return offset;
    case SEEK_CUR: return int64_t{DataPos} + offset;
    case SEEK_END: return int64_t{DataSize} + offset;
    default: return std::nullopt;
  }
}

uint32_t Container::ReadData(void* destination, uint32_t byteCount) {
  const uint32_t bytesRead = Source.Read(destination, std::min(byteCount, DataSize - std::min(DataPos, DataSize)));
  DataPos += bytesRead;
  return bytesRead;
}

}  // namespace tavrik::source
