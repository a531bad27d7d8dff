#include "source/io_callbacks.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace tavrik::source {
namespace {

intptr_t DefaultFileOpen(const char* fileName) {
  const int fd = ::open(fileName, O_RDONLY | O_CLOEXEC);
  return fd < 0 ? kNoFileHandle : static_cast<intptr_t>(fd);
}

// Returns the count actually read, like the platform call it stands for; a
// regular file only comes up short at its end.
uint32_t DefaultFileRead(intptr_t handle, void* buffer, uint32_t byteCount) {
  auto* bytes = static_cast<uint8_t*>(buffer);
  uint32_t total = 0;
  while (total < byteCount) {
    const ssize_t got = ::read(static_cast<int>(handle), bytes + total, static_cast<size_t>(byteCount - total));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    total += static_cast<uint32_t>(got);
  }
  return total;
}

// Offsets from the start are taken as unsigned 32-bit positions. A position
// that a 32-bit result cannot carry (4 GiB - 1 and up) is a failure.
int32_t DefaultFileSeek(intptr_t handle, int32_t offsetInBytes, int32_t origin) {
  const int whence = origin == kSeekFromEnd ? SEEK_END : SEEK_SET;
  const off_t offset = origin == kSeekFromEnd ? static_cast<off_t>(offsetInBytes)
                                              : static_cast<off_t>(static_cast<uint32_t>(offsetInBytes));
  const off_t result = ::lseek(static_cast<int>(handle), offset, whence);
  if (result < 0 || result >= static_cast<off_t>(UINT32_MAX)) return -1;
  return static_cast<int32_t>(static_cast<uint32_t>(result));
}

void DefaultFileClose(intptr_t handle) { ::close(static_cast<int>(handle)); }

void* DefaultMemAlloc(uint32_t byteCount) {
  if (byteCount == 0) return nullptr;
  return std::calloc(byteCount, 1);
}

void DefaultMemFree(void* block) { std::free(block); }

constexpr IoCallbacks kDefaultCallbacks{DefaultFileOpen, DefaultFileRead, DefaultFileSeek,
                                        DefaultFileClose, DefaultMemAlloc, DefaultMemFree};

constinit IoCallbacks g_callbacks = kDefaultCallbacks;

}  // namespace

IoCallbacks DefaultCallbacks() { return kDefaultCallbacks; }

IoCallbacks CurrentCallbacks() { return g_callbacks; }

void InstallDefaultCallbacks() { g_callbacks = kDefaultCallbacks; }

void SetFileCallbacks(FileOpenCallback open, FileSeekCallback seek, FileReadCallback read,
                      FileCloseCallback close) {
  g_callbacks.FileOpen = open;
  g_callbacks.FileSeek = seek;
  g_callbacks.FileRead = read;
  g_callbacks.FileClose = close;
}

void SetMemoryCallbacks(MemAllocCallback alloc, MemFreeCallback free) {
  g_callbacks.MemAlloc = alloc;
  g_callbacks.MemFree = free;
}

}  // namespace tavrik::source
