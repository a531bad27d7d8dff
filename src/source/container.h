// Where a file's audio data lies. Each container is made over a SourceReader
// by format detection; its decoder reads and moves the data window.
#pragma once

#include <cstdint>
#include <optional>

#include "source/source_reader.h"

namespace tavrik::source {

class Container {
 public:
  explicit Container(SourceReader& source) : Source(source) {}
  // Frees what the container allocated; never closes the SourceReader.
  virtual ~Container() = default;
  Container(const Container&) = delete;
  Container& operator=(const Container&) = delete;

  // The file's format block, or null. Only the RIFF WAVE container has one:
  // its copy of the "fmt " chunk, whose first 18 bytes have the PcmFormat
  // layout and whose further bytes (up to kFormatBlockSize in all) are the
  // format-specific extension.
  virtual const uint8_t* GetFormat() const { return nullptr; }

  // DataPos = min(byteOffset, DataSize), then the reader moves to
  // DataStart + DataPos. Returns the reader's Seek result.
  int64_t PositionData(uint32_t byteOffset);
  // The offset inside the data that a seek with a stdio origin (SEEK_SET,
  // SEEK_CUR from DataPos, SEEK_END from DataSize) names, which may fall
  // outside 0 .. DataSize; none for any other origin. For the libraries that
  // read through the container with their own I/O callbacks.
  std::optional<int64_t> SeekTarget(int64_t offset, int origin) const;
  // Reads min(byteCount, DataSize - DataPos) bytes at the reader's current
  // position and adds what was read to DataPos.
  uint32_t ReadData(void* destination, uint32_t byteCount);

  SourceReader& Source;     // not owned
  uint32_t DataStart = 0;   // absolute byte offset of the first data byte
  uint32_t DataEnd = 0;     // absolute byte offset just past the data
  uint32_t DataPos = 0;     // byte position inside the data, 0 .. DataSize
  uint32_t DataSize = 0;    // bytes of audio data
};

inline constexpr uint32_t kFormatBlockSize = 256;

}  // namespace tavrik::source
