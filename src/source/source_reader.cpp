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
  if (nameLength >= static_cast<size_t>(INT32_MAX)) return;
  FileName = static_cast<char*>(Callbacks.MemAlloc(static_cast<int32_t>(nameLength + 1)));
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
  Callbacks.FileSeek(Handle, 0, kSeekFromStart);

  if (memoryFlag == 0) {
    Mode = ReaderMode::File;
    OwnsBuffer = false;
    return;
  }

  if (Size > static_cast<uint32_t>(INT32_MAX)) return FailOpen();
  Buffer = static_cast<uint8_t*>(Callbacks.MemAlloc(static_cast<int32_t>(Size)));
  if (Buffer == nullptr) return FailOpen();
  if (Callbacks.FileRead(Handle, Buffer, static_cast<int32_t>(Size)) != static_cast<int32_t>(Size)) {
    return FailOpen();
  }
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

uint32_t SourceReader::Read(void* destination, uint32_t byteCount) {
  byteCount = ClampCount(byteCount);
  if (byteCount == 0) return 0;
  switch (Mode) {
    case ReaderMode::Memory:
      if (Buffer == nullptr || Size == 0) return 0;
      std::memcpy(destination, Buffer + Position, byteCount);
      Position += byteCount;
      return byteCount;
    case ReaderMode::File:
      if (Handle == kNoFileHandle || Size == 0 || byteCount > static_cast<uint32_t>(INT32_MAX)) return 0;
      // Reads at the file's own position: after a failed read that may differ
      // from Position until the next Seek.
      if (Callbacks.FileRead(Handle, destination, static_cast<int32_t>(byteCount)) !=
          static_cast<int32_t>(byteCount)) {
        return 0;
      }
      Position += byteCount;
      return byteCount;
    case ReaderMode::None:
      break;
  }
  return 0;
}

uint32_t SourceReader::Peek(void* destination, uint32_t byteCount) {
  byteCount = ClampCount(byteCount);
  if (byteCount == 0) return 0;
  switch (Mode) {
    case ReaderMode::Memory:
      if (Buffer == nullptr || Size == 0) return 0;
      std::memcpy(destination, Buffer + Position, byteCount);
      return byteCount;
    case ReaderMode::File:
      if (Handle == kNoFileHandle || Size == 0 || byteCount > static_cast<uint32_t>(INT32_MAX)) return 0;
      if (Callbacks.FileRead(Handle, destination, static_cast<int32_t>(byteCount)) !=
          static_cast<int32_t>(byteCount)) {
        return 0;
      }
      if (Callbacks.FileSeek(Handle, static_cast<int32_t>(Position), kSeekFromStart) == -1) return 0;
      return byteCount;
    case ReaderMode::None:
      break;
  }
  return 0;
}

int64_t SourceReader::Seek(uint32_t positionInBytes) {
  Position = std::min(positionInBytes, Size);
  switch (Mode) {
    case ReaderMode::Memory:
      return Position;
    case ReaderMode::File:
      if (Callbacks.FileSeek(Handle, static_cast<int32_t>(Position), kSeekFromStart) == -1) return -1;
      return Position;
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
