/*
 * Serves one memory block as a file through the library's I/O callbacks: ServeMemoryFile sets the
 * block and resets the cursor and open count, MemoryFileCallbacks installs the four functions over
 * the default memory callbacks, and OpenMemoryFiles reports opens not yet closed. All state is
 * file-level and the handle argument is ignored, so every open file shares one position.
 */
#include "memory_file.h"

#include <cstring>

namespace tavrik::fuzz {
namespace {

const uint8_t* g_data = nullptr;
uint32_t g_sizeInBytes = 0;
uint32_t g_positionInBytes = 0;
int g_openFiles = 0;

intptr_t MemoryOpen(const char*) {
  ++g_openFiles;
  g_positionInBytes = 0;
  return 0;
}

uint32_t MemoryRead(intptr_t, void* buffer, uint32_t byteCount) {
  // Read and seek both keep the position within 0..size, and ServeMemoryFile resets it to 0, so
  // this subtraction cannot wrap.
  const uint32_t available = g_sizeInBytes - g_positionInBytes;
  const uint32_t count = byteCount < available ? byteCount : available;
  if (count > 0) std::memcpy(buffer, g_data + g_positionInBytes, count);
  g_positionInBytes += count;
  return count;
}

int32_t MemorySeek(intptr_t, int32_t offsetInBytes, int32_t origin) {
  // Any origin but from-the-end counts from the start, in 64 bits so the sum cannot overflow; with
  // size 100, offset -10 from the end gives 90, while 101 from the start returns -1 and leaves the
  // position as it was.
  const int64_t base = origin == source::kSeekFromEnd ? int64_t{g_sizeInBytes} : 0;
  const int64_t position = base + offsetInBytes;
  if (position < 0 || position > int64_t{g_sizeInBytes}) return -1;
  g_positionInBytes = static_cast<uint32_t>(position);
  return static_cast<int32_t>(position);
}

void MemoryClose(intptr_t) { --g_openFiles; }

}  // namespace

void ServeMemoryFile(const uint8_t* data, size_t sizeInBytes) {
  g_data = data;
  // Inputs are kept far below 2 GiB by the harnesses' callers; the clamp only
  // keeps the seek arithmetic in range.
  g_sizeInBytes = sizeInBytes > INT32_MAX ? INT32_MAX : static_cast<uint32_t>(sizeInBytes);
  g_positionInBytes = 0;
  g_openFiles = 0;
}

source::IoCallbacks MemoryFileCallbacks() {
  source::IoCallbacks callbacks = source::DefaultCallbacks();
  callbacks.FileOpen = MemoryOpen;
  callbacks.FileRead = MemoryRead;
  callbacks.FileSeek = MemorySeek;
  callbacks.FileClose = MemoryClose;
  return callbacks;
}

int OpenMemoryFiles() { return g_openFiles; }

}  // namespace tavrik::fuzz
