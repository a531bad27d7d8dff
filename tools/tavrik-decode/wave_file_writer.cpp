/*
 * Writes a WAVE file in three steps: Open writes a 44-byte header with every format field set and
 * both size fields left zero, Write appends sample bytes and counts them, and Finish pads, seeks
 * back to patch the two sizes, and closes. Failed latches the first error, after which Write
 * refuses more data and Finish skips the patching.
 */
#include "wave_file_writer.h"

#include <cstring>

namespace tavrik::tools {
namespace {

constexpr uint32_t kHeaderSizeInBytes = 44;

void PutLe16(uint8_t* at, uint32_t value) {
  at[0] = uint8_t(value);
  at[1] = uint8_t(value >> 8);
}

// Two little-endian halves, low half first: 44100 (0x0000AC44) is stored as 44 AC 00 00.
void PutLe32(uint8_t* at, uint32_t value) {
  PutLe16(at, value & 0xFFFF);
  PutLe16(at + 2, value >> 16);
}

}  // namespace

WaveFileWriter::~WaveFileWriter() {
  if (File != nullptr) std::fclose(File);
}

bool WaveFileWriter::Open(const std::string& path, uint16_t channelCount, uint32_t samplesPerSec,
                          uint16_t bitsPerSample) {
  File = std::fopen(path.c_str(), "wb");
  if (File == nullptr) return false;
  // Bytes per frame: stereo 16-bit gives 4, so the byte rate at 44100 Hz is 176400.
  const uint16_t blockAlign = static_cast<uint16_t>(channelCount * bitsPerSample / 8);
  // Zero-filled, so the sizes at offsets 4 and 40 stay zero until Finish writes them.
  uint8_t header[kHeaderSizeInBytes] = {};
  std::memcpy(header, "RIFF", 4);
  std::memcpy(header + 8, "WAVEfmt ", 8);
  PutLe32(header + 16, 16);
  PutLe16(header + 20, 1);  // PCM
  PutLe16(header + 22, channelCount);
  PutLe32(header + 24, samplesPerSec);
  PutLe32(header + 28, samplesPerSec * blockAlign);
  PutLe16(header + 32, blockAlign);
  PutLe16(header + 34, bitsPerSample);
  std::memcpy(header + 36, "data", 4);
  Failed = std::fwrite(header, 1, sizeof header, File) != sizeof header;
  return !Failed;
}

bool WaveFileWriter::Write(const void* bytes, size_t byteCount) {
  if (File == nullptr || Failed) return false;
  if (std::fwrite(bytes, 1, byteCount, File) != byteCount) Failed = true;
  DataSizeInBytes += byteCount;
  return !Failed;
}

bool WaveFileWriter::Finish() {
  if (File == nullptr) return false;
  const uint64_t dataSize = DataSizeInBytes;
  // The size is taken before padding, so the data chunk's size leaves out the pad byte while the
  // RIFF size counts it: 1001 data bytes give a data size of 1001 and a RIFF size of 36 + 1002 =
  // 1038.
  if (dataSize % 2 == 1) {
    const uint8_t pad = 0;  // chunks are padded to an even length
    Write(&pad, 1);
  }
  // RIFF sizes are 32-bit.
  if (DataSizeInBytes + kHeaderSizeInBytes > UINT32_MAX) Failed = true;
  uint8_t riffSize[4], dataChunkSize[4];
  PutLe32(riffSize, static_cast<uint32_t>(kHeaderSizeInBytes - 8 + DataSizeInBytes));
  PutLe32(dataChunkSize, static_cast<uint32_t>(dataSize));
  if (!Failed) {
    Failed = std::fseek(File, 4, SEEK_SET) != 0 || std::fwrite(riffSize, 1, 4, File) != 4 ||
             std::fseek(File, 40, SEEK_SET) != 0 || std::fwrite(dataChunkSize, 1, 4, File) != 4;
  }
  // The file is closed and File cleared on every path, so the destructor does not close it again
  // and a later Finish returns false.
  if (std::fclose(File) != 0) Failed = true;
  File = nullptr;
  return !Failed;
}

}  // namespace tavrik::tools
