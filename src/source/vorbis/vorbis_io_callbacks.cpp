#include "source/vorbis/vorbis_io_callbacks.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "source/vorbis/ogg_container.h"

namespace tavrik::source {
namespace {

Container& AsContainer(void* dataSource) { return *static_cast<Container*>(dataSource); }

size_t ReadBytes(void* buffer, size_t size, size_t count, void* dataSource) {
  Container& container = AsContainer(dataSource);
  if (container.DataPos >= container.DataSize) return 0;
  // size x count may be anything libvorbisfile asks for; the window bounds it.
  const uint64_t wanted = size != 0 && count > UINT64_MAX / size ? UINT64_MAX : uint64_t{size} * count;
  const uint32_t byteCount = static_cast<uint32_t>(std::min<uint64_t>(wanted, container.DataSize - container.DataPos));
  return container.ReadData(buffer, byteCount);
}

// Never reports failure: every file is seekable for libvorbisfile, which
// lets it find the length and seek by frame.
int SeekBytes(void* dataSource, ogg_int64_t offset, int origin) {
  Container& container = AsContainer(dataSource);
  // Offsets outside 0 .. DataSize are clamped, never wrapped; an unknown
  // origin leaves the position where it is.
  int64_t target = container.SeekTarget(offset, origin).value_or(container.DataPos);
  target = std::clamp<int64_t>(target, 0, container.DataSize);
  container.PositionData(static_cast<uint32_t>(target));
  return static_cast<int>(container.DataPos);
}

// The SourceReader belongs to the SoundObject, which closes it.
int CloseNothing(void*) { return 0; }

long TellBytes(void* dataSource) {
  Container& container = AsContainer(dataSource);
  container.DataPos = container.Source.Tell() - container.DataStart;
  return static_cast<long>(container.DataPos);
}

}  // namespace

ov_callbacks ContainerCallbacks() { return ov_callbacks{ReadBytes, SeekBytes, CloseNothing, TellBytes}; }

}  // namespace tavrik::source
