/*
 * Streams PCM into a RIFF WAVE file: Open truncates the file and writes a 44-byte header with zero
 * sizes, each Write appends data and then patches both size fields in place, and Close releases
 * the descriptor. WriteAll carries on after partial and interrupted writes.
 */
#include "platform/wave_file_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tavrik::platform {
namespace {

void PutLe32(uint8_t* at, uint32_t value) {
  // Least significant byte first: 0x11223344 is stored as 44 33 22 11.
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}
void PutLe16(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

bool WriteAll(int fd, const uint8_t* bytes, size_t count, off_t offset, bool atOffset) {
  while (count > 0) {
    // pwrite leaves the file offset where it was, so the next plain write still appends after the
    // data.
    ssize_t written = atOffset ? pwrite(fd, bytes, count, offset) : write(fd, bytes, count);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += written;
    count -= static_cast<size_t>(written);
    offset += written;
  }
  return true;
}

}  // namespace

std::array<uint8_t, kWaveHeaderBytes> BuildWaveHeader(const WAVEFORMATEX& format, uint32_t dataBytes) {
  std::array<uint8_t, kWaveHeaderBytes> h{};
  std::memcpy(&h[0], "RIFF", 4);
  // 36 counts "WAVE", the 24-byte fmt chunk and the data chunk's 8-byte header: 1000 data bytes
  // give 1036.
  PutLe32(&h[4], 36 + dataBytes);  // everything after this field
  std::memcpy(&h[8], "WAVE", 4);
  std::memcpy(&h[12], "fmt ", 4);
  PutLe32(&h[16], 16);
  PutLe16(&h[20], format.wFormatTag);
  PutLe16(&h[22], format.nChannels);
  PutLe32(&h[24], format.nSamplesPerSec);
  PutLe32(&h[28], format.nAvgBytesPerSec);
  PutLe16(&h[32], format.nBlockAlign);
  PutLe16(&h[34], format.wBitsPerSample);
  std::memcpy(&h[36], "data", 4);
  PutLe32(&h[40], dataBytes);
  return h;
}

DeviceResult WaveFileWriter::Open(const WAVEFORMATEX& format) {
  // Closing first lets Open be called again on the same writer.
  Close();
  fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd_ < 0) return kDsErrGeneric;
  format_ = format;
  dataBytes_ = 0;
  auto header = BuildWaveHeader(format_, 0);
  if (!WriteAll(fd_, header.data(), header.size(), 0, false)) {
    Close();
    return kDsErrGeneric;
  }
  return kDsOk;
}

void WaveFileWriter::Write(const uint8_t* bytes, size_t byteCount) {
  if (fd_ < 0) return;
  // RIFF sizes are 32-bit: past about 4 GiB the file is full and the rest of
  // the mix is consumed without being stored.
  const uint32_t limit = (0xFFFFFFFFu - 36u) / format_.nBlockAlign * format_.nBlockAlign;
  // With nBlockAlign 4 the limit is 4294967256, a whole number of frames; once dataBytes_ reaches
  // it, count is 0 and Write returns.
  size_t room = limit - dataBytes_;
  size_t count = std::min(byteCount, room);
  if (count == 0) return;
  // When the data write fails, dataBytes_ and the header keep their previous values.
  if (!WriteAll(fd_, bytes, count, 0, false)) return;
  dataBytes_ += static_cast<uint32_t>(count);
  uint8_t size[4];
  PutLe32(size, 36 + dataBytes_);
  // Offsets 4 and 40 are the RIFF size and data size fields of BuildWaveHeader.
  WriteAll(fd_, size, 4, 4, true);
  PutLe32(size, dataBytes_);
  WriteAll(fd_, size, 4, 40, true);
}

void WaveFileWriter::Close() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
}

}  // namespace tavrik::platform
