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
  Callbacks.FileSeek(Handle, 0, kSeekFromStart);

  if (memoryFlag == 0) {
    Mode = ReaderMode::File;
    OwnsBuffer = false;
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

// Copies byteCount bytes (already clamped) from Position without moving it.
// In file mode the file's own position advances by the count on success.
bool SourceReader::Fetch(void* destination, uint32_t byteCount) {
  switch (Mode) {
    case ReaderMode::Memory:
      if (Buffer == nullptr || Size == 0) return false;
      std::memcpy(destination, Buffer + Position, byteCount);
      return true;
    case ReaderMode::File:
      // Reads at the file's own position, which after a failed read may differ
      // from Position until the next Seek.
      if (Handle == kNoFileHandle || Size == 0) return false;
      return Callbacks.FileRead(Handle, destination, byteCount) == byteCount;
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
  if (Mode == ReaderMode::File &&
      Callbacks.FileSeek(Handle, static_cast<int32_t>(Position), kSeekFromStart) == -1) {
    return 0;
  }
  return byteCount;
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
