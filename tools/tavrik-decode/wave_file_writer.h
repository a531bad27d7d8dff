// Writes interleaved PCM as a RIFF WAVE file: a 44-byte header whose sizes
// are filled in when the file is finished.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace tavrik::tools {

class WaveFileWriter {
 public:
  WaveFileWriter() = default;
  ~WaveFileWriter();
  WaveFileWriter(const WaveFileWriter&) = delete;
  WaveFileWriter& operator=(const WaveFileWriter&) = delete;

  // bitsPerSample 8 (unsigned samples) or 16 (signed little-endian).
  bool Open(const std::string& path, uint16_t channelCount, uint32_t samplesPerSec, uint16_t bitsPerSample);
  bool Write(const void* bytes, size_t byteCount);
  // Writes the sizes into the header and closes the file.
  bool Finish();

 private:
  std::FILE* File = nullptr;
  uint64_t DataSizeInBytes = 0;
  bool Failed = false;
};

}  // namespace tavrik::tools
