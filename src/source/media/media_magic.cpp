#include "source/media/media_magic.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace tavrik::source {
namespace {

// The page header is 27 bytes, then one byte per segment (at most 255),
// then the first packet.
constexpr uint32_t kOggPageHeaderBytes = 27;
constexpr uint32_t kPeekBytes = kOggPageHeaderBytes + 255 + 8;

}  // namespace

bool IsFlacFile(SourceReader& source) {
  char magic[4];
  source.Seek(0);
  const bool flac = source.Peek(magic, 4) == 4 && std::memcmp(magic, "fLaC", 4) == 0;
  source.Seek(0);
  return flac;
}

bool IsOggOpusFile(SourceReader& source) {
  uint8_t page[kPeekBytes] = {};
  source.Seek(0);
  const uint32_t got = source.Peek(page, std::min<uint32_t>(kPeekBytes, source.GetSize()));
  source.Seek(0);
  if (got < kOggPageHeaderBytes || std::memcmp(page, "OggS", 4) != 0) return false;
  const uint32_t packetStart = kOggPageHeaderBytes + page[26];
  return packetStart + 8 <= got && std::memcmp(page + packetStart, "OpusHead", 8) == 0;
}

}  // namespace tavrik::source
