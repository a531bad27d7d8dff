// The six replaceable I/O callbacks through which every sound file reaches the
// library, and the global table of those in force. Values are 32 bits wide,
// except file handles, which are pointer-sized; -1 is the failed handle.
#pragma once

#include <cstdint>

namespace tavrik::source {

// Returns an open handle, or kNoFileHandle. Any other value, 0 included, is
// an open file.
using FileOpenCallback = intptr_t (*)(const char* fileName);
// Returns the number of bytes read; anything but byteCount is a failure.
using FileReadCallback = uint32_t (*)(intptr_t handle, void* buffer, uint32_t byteCount);
// origin 0 = from the start, 2 = from the end. Returns the new absolute
// position in bytes, or -1.
using FileSeekCallback = int32_t (*)(intptr_t handle, int32_t offsetInBytes, int32_t origin);
using FileCloseCallback = void (*)(intptr_t handle);
// Returns at least byteCount bytes or null; the library never relies on the
// block being zero-filled.
using MemAllocCallback = void* (*)(uint32_t byteCount);
using MemFreeCallback = void (*)(void* block);

inline constexpr intptr_t kNoFileHandle = -1;
inline constexpr int32_t kSeekFromStart = 0;
inline constexpr int32_t kSeekFromEnd = 2;

struct IoCallbacks {
  FileOpenCallback FileOpen = nullptr;
  FileReadCallback FileRead = nullptr;
  FileSeekCallback FileSeek = nullptr;
  FileCloseCallback FileClose = nullptr;
  MemAllocCallback MemAlloc = nullptr;
  MemFreeCallback MemFree = nullptr;
};

// The defaults: POSIX open/read/lseek/close and zero-filled heap memory
// (calloc/free; a size of 0 gives null without allocating).
IoCallbacks DefaultCallbacks();

// The global table. It is guarded by the store lock: every caller of the
// functions below holds that lock (the sample store takes it around loads,
// the setter exports around the setters), so this module needs no lock of
// its own. The table starts out holding the defaults.
IoCallbacks CurrentCallbacks();
void InstallDefaultCallbacks();
// The setters take the file callbacks in the exports' order: open, seek,
// read, close. Null pointers are the caller's to refuse.
void SetFileCallbacks(FileOpenCallback open, FileSeekCallback seek, FileReadCallback read,
                      FileCloseCallback close);
void SetMemoryCallbacks(MemAllocCallback alloc, MemFreeCallback free);

}  // namespace tavrik::source
