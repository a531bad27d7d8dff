#include "source/source_reader.h"

#include <algorithm>
#include <cstring>

namespace tavrik::source {

SourceReader::SourceReader(const char* fileName, int32_t memoryFlag, const IoCallbacks& callbacks)
    : Callbacks(callbacks) {
  Open(fileName, memoryFlag);
}

SourceReader::~SourceReader() { Close(); }

void SourceReader::Open(const char* fileName, int32_t memoryFlag) {
  if (fileName == nullptr) return;

  const size_t nameLength = std::strlen(fileName);
  if (nameLength >= UINT32_MAX) return;
  FileName = static_cast<char*>(Callbacks.MemAlloc(static_cast<uint32_t>(nameLength + 1)));
  if (FileName == nullptr) return;
  std::memcpy(FileName, fileName, nameLength + 1);

  // The last '.' names the extension; one in the first character (".wma"
  // alone) does not. Path separators get no special treatment.
  for (size_t i = nameLength; i-- > 1;) {
    if (FileName[i] == '.') {
      Extension = FileName + i + 1;
      break;
    }
  }

  // The caller's text, not the copy, goes to FileOpen.
  Handle = Callbacks.FileOpen(fileName);
  if (Handle == kNoFileHandle) return FailOpen();

  const int32_t endPosition = Callbacks.FileSeek(Handle, 0, kSeekFromEnd);
  if (endPosition == -1) return FailOpen();
  Size = static_cast<uint32_t>(endPosition);
  // A failed rewind is not looked at here: the first read places the file.
  FilePosition = Callbacks.FileSeek(Handle, 0, kSeekFromStart) == 0 ? 0 : kFilePositionUnknown;

  if (memoryFlag == 0) {
    Mode = ReaderMode::File;
    OwnsBuffer = false;
    // Without the window the reader still works, one FileRead per read.
    WindowCapacity = std::min(Size, kReadAheadBytes);
    Window = WindowCapacity == 0 ? nullptr : static_cast<uint8_t*>(Callbacks.MemAlloc(WindowCapacity));
    return;
  }

  Buffer = static_cast<uint8_t*>(Callbacks.MemAlloc(Size));
  if (Buffer == nullptr) return FailOpen();
  if (Callbacks.FileRead(Handle, Buffer, Size) != Size) return FailOpen();
  Callbacks.FileClose(Handle);
  Handle = kNoFileHandle;
  Mode = ReaderMode::Memory;
  OwnsBuffer = true;
}

// FileName stays allocated until Close.
void SourceReader::FailOpen() {
  if (Handle != kNoFileHandle) {
    Callbacks.FileClose(Handle);
    Handle = kNoFileHandle;
  }
  if (Buffer != nullptr) {
    Callbacks.MemFree(Buffer);
    Buffer = nullptr;
  }
  Size = 0;
  Mode = ReaderMode::None;
}

uint32_t SourceReader::ClampCount(uint32_t byteCount) {
  Position = std::min(Position, Size);
  return std::min(byteCount, Size - Position);
}

bool SourceReader::InWindow(uint32_t start, uint32_t byteCount) const {
  return Window != nullptr && start >= WindowStart && start - WindowStart < WindowBytes &&
         byteCount <= WindowBytes - (start - WindowStart);
}

// Seeks the file only when it does not already stand at positionInBytes.
bool SourceReader::PlaceFile(uint32_t positionInBytes) {
  if (FilePosition == positionInBytes) return true;
  if (Callbacks.FileSeek(Handle, static_cast<int32_t>(positionInBytes), kSeekFromStart) == -1) {
    FilePosition = kFilePositionUnknown;
    return false;
  }
  FilePosition = positionInBytes;
  return true;
}

// A short read leaves the file somewhere unknown.
bool SourceReader::ReadFile(void* destination, uint32_t byteCount) {
  if (Callbacks.FileRead(Handle, destination, byteCount) != byteCount) {
    FilePosition = kFilePositionUnknown;
    return false;
  }
  FilePosition += byteCount;
  return true;
}

// Copies byteCount bytes (already clamped) from Position without moving it.
bool SourceReader::Fetch(void* destination, uint32_t byteCount) {
  switch (Mode) {
    case ReaderMode::Memory:
      if (Buffer == nullptr || Size == 0) return false;
      std::memcpy(destination, Buffer + Position, byteCount);
      return true;
    case ReaderMode::File: {
      if (Handle == kNoFileHandle || Size == 0) return false;
      if (!InWindow(Position, byteCount)) {
        // A read as large as the window gains nothing from it.
        if (Window == nullptr || byteCount >= WindowCapacity) {
          return PlaceFile(Position) && ReadFile(destination, byteCount);
        }
        // A read running over the window's end keeps the bytes it already
        // has and reads on from where the file stands, so sequential reads
        // never seek. A failed refill leaves the window empty.
        const uint32_t windowEnd = WindowStart + WindowBytes;
        uint32_t keptBytes = 0;
        if (Position >= WindowStart && Position < windowEnd && FilePosition == windowEnd) {
          keptBytes = windowEnd - Position;
          std::memmove(Window, Window + (Position - WindowStart), keptBytes);
        }
        WindowBytes = 0;
        const uint32_t refillBytes = std::min(WindowCapacity, Size - Position);
        if (!PlaceFile(Position + keptBytes) || !ReadFile(Window + keptBytes, refillBytes - keptBytes)) return false;
        WindowStart = Position;
        WindowBytes = refillBytes;
      }
      std::memcpy(destination, Window + (Position - WindowStart), byteCount);
      return true;
    }
    case ReaderMode::None:
      break;
  }
  return false;
}

uint32_t SourceReader::Read(void* destination, uint32_t byteCount) {
  byteCount = ClampCount(byteCount);
  if (byteCount == 0 || !Fetch(destination, byteCount)) return 0;
  Position += byteCount;
  return byteCount;
}

uint32_t SourceReader::Peek(void* destination, uint32_t byteCount) {
  byteCount = ClampCount(byteCount);
  if (byteCount == 0 || !Fetch(destination, byteCount)) return 0;
  return byteCount;
}

int64_t SourceReader::Seek(uint32_t positionInBytes) {
  Position = std::min(positionInBytes, Size);
  switch (Mode) {
    case ReaderMode::Memory:
      return Position;
    case ReaderMode::File:
      // Inside the window the next read is served from it; the file stays put.
      if (InWindow(Position, 1)) return Position;
      return PlaceFile(Position) ? static_cast<int64_t>(Position) : -1;
    case ReaderMode::None:
      break;
  }
  return -1;
}

void SourceReader::CloseFile() {
  if (Handle != kNoFileHandle) {
    Callbacks.FileClose(Handle);
    Handle = kNoFileHandle;
  }
  if (OwnsBuffer && Buffer != nullptr) {
    Callbacks.MemFree(Buffer);
    Buffer = nullptr;
  }
  if (Window != nullptr) {
    Callbacks.MemFree(Window);
    Window = nullptr;
  }
  WindowStart = WindowBytes = WindowCapacity = 0;
  FilePosition = kFilePositionUnknown;
  OwnsBuffer = false;
  Size = 0;
  Mode = ReaderMode::None;
  Position = 0;
}

void SourceReader::Close() {
  CloseFile();
  if (FileName != nullptr) {
    Callbacks.MemFree(FileName);
    FileName = nullptr;
  }
  Extension = nullptr;
}

}  // namespace tavrik::source
