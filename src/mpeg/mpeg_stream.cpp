#include "mpeg/mpeg_stream.h"

#include <cstring>

namespace tavrik::mpeg {
namespace {

// The ID3v2 size is a 28-bit "syncsafe" integer: seven bits per byte.
uint32_t Id3v2SizeInBytes(const uint8_t* header) {
  return ((header[6] & 0x7Fu) << 21) | ((header[7] & 0x7Fu) << 14) | ((header[8] & 0x7Fu) << 7) |
         (header[9] & 0x7Fu);
}

bool IsSyncPair(uint8_t first, uint8_t second) {
  const uint32_t nibble = second >> 4;
  return first == 0xFF && (nibble == 0xF || nibble == 0xE);
}

}  // namespace

MpegStream::MpegStream(source::SourceReader& source) : Container(source) {
  if (!FindDataWindow()) Source.Seek(0);
}

bool MpegStream::FindDataWindow() {
  uint8_t window[kSearchWindowBytes];
  Source.Seek(0);
  if (Source.Read(window, kSearchWindowBytes) < kSearchWindowBytes) return false;

  uint64_t start = 0;
  if (std::memcmp(window, "ID3", 3) == 0) start = uint64_t{Id3v2SizeInBytes(window)} + 10;

  const uint32_t fileSize = Source.GetSize();
  if (start >= fileSize) return false;
  Source.Seek(static_cast<uint32_t>(start));
  if (Source.Read(window, kSearchWindowBytes) < kSearchWindowBytes) return false;

  for (;;) {
    // The window that reached the end of the file is not examined.
    if (Source.Tell() == fileSize) break;
    uint32_t i = 0;
    while (i + 1 < kSearchWindowBytes && !IsSyncPair(window[i], window[i + 1])) ++i;
    if (i + 1 < kSearchWindowBytes) {
      start += i;
      break;
    }
    start += kSearchWindowBytes - 1;
    Source.Seek(static_cast<uint32_t>(start));
    // A read that fails short of the end (an I/O error) ends the search too.
    if (Source.Read(window, kSearchWindowBytes) < kSearchWindowBytes && Source.Tell() != fileSize) break;
  }

  uint32_t end = fileSize;
  uint8_t tag[3];
  Source.Seek(fileSize - kId3v1SizeInBytes);
  if (Source.Read(tag, 3) == 3 && std::memcmp(tag, "TAG", 3) == 0) end = fileSize - kId3v1SizeInBytes;

  // A sync inside the ID3v1 tag (or none at all) leaves the window empty.
  if (start >= end) return false;
  DataStart = static_cast<uint32_t>(start);
  DataEnd = end;
  DataSize = end - DataStart;
  DataPos = 0;
  Source.Seek(DataStart);
  return true;
}

}  // namespace tavrik::mpeg
