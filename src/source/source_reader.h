// The byte source of one sound: the whole file in one memory block (memory
// mode) or the open file read on demand (file mode). Containers and decoders
// read through it by absolute byte positions, clamped to the end of the file.
// File mode reads ahead into a window of kReadAheadBytes, so a decoder taking
// one small frame after another costs one FileRead per window, not one per
// frame; reads and seeks inside the window make no callback at all.
// Not thread-safe: a reader belongs to one SoundObject, whose users serialise
// on the engine lock.
#pragma once

#include <cstdint>

#include "source/io_callbacks.h"

namespace tavrik::source {

class SourceReader {
 public:
  static constexpr uint32_t kReadAheadBytes = 32 * 1024;

  enum class ReaderMode : uint8_t { None = 0, Memory = 1, File = 2 };

  // Opens fileName with the callbacks given (a copy is kept and used for the
  // reader's whole life). memoryFlag nonzero reads the whole file into memory
  // and closes it at once; 0 keeps the file open until Close. IsOpen() tells
  // whether it worked; a failed reader still keeps its FileName.
  SourceReader(const char* fileName, int32_t memoryFlag, const IoCallbacks& callbacks);
  ~SourceReader();  // Close
  SourceReader(const SourceReader&) = delete;
  SourceReader& operator=(const SourceReader&) = delete;

  bool IsOpen() const { return Mode != ReaderMode::None; }

  // Copies up to byteCount bytes from Position on, clamped to Size, and
  // advances Position. 0 at the end or on failure; a file-mode FileRead that
  // returns less than asked is a failure and leaves Position unchanged (the
  // next read places the file afresh).
  uint32_t Read(void* destination, uint32_t byteCount);
  // Read without moving Position.
  uint32_t Peek(void* destination, uint32_t byteCount);
  // Position = min(positionInBytes, Size). Returns Position, or -1 when the
  // file could not be positioned or nothing is open. A position inside the
  // read-ahead window, or where the file already stands, needs no FileSeek.
  int64_t Seek(uint32_t positionInBytes);
  uint32_t Tell() const { return Position; }
  // Closes the file and frees an owned buffer but keeps FileName/Extension.
  void CloseFile();
  // Everything released, FileName included.
  void Close();

  uint32_t GetSize() const { return Size; }
  ReaderMode GetMode() const { return Mode; }
  // Copy of the name given to the open, or null when it could not be copied.
  const char* GetFileName() const { return FileName; }
  // Text after the last '.' of FileName (not counting a '.' in its first
  // character), or null.
  const char* GetExtension() const { return Extension; }

 private:
  IoCallbacks Callbacks;
  uint8_t* Buffer = nullptr;
  char* FileName = nullptr;
  const char* Extension = nullptr;
  uint32_t Size = 0;
  ReaderMode Mode = ReaderMode::None;
  bool OwnsBuffer = false;
  uint32_t Position = 0;
  intptr_t Handle = kNoFileHandle;
  // File mode: bytes [WindowStart, WindowStart + WindowBytes) of the file,
  // read ahead. Null when it could not be allocated; then every read goes to
  // the file directly.
  uint8_t* Window = nullptr;
  uint32_t WindowStart = 0;
  uint32_t WindowBytes = 0;
  uint32_t WindowCapacity = 0;
  // Where the file itself stands, or kFilePositionUnknown after a failed
  // read or seek.
  static constexpr int64_t kFilePositionUnknown = -1;
  int64_t FilePosition = kFilePositionUnknown;

  void Open(const char* fileName, int32_t memoryFlag);
  void FailOpen();
  uint32_t ClampCount(uint32_t byteCount);
  bool Fetch(void* destination, uint32_t byteCount);
  bool InWindow(uint32_t start, uint32_t byteCount) const;
  bool PlaceFile(uint32_t positionInBytes);
  bool ReadFile(void* destination, uint32_t byteCount);
};

}  // namespace tavrik::source
