#include "outputs/wave_file_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace tavrik::platform {
namespace {

void PutLe32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}
void PutLe16(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

// Writes count bytes at offset; returns how many reached the file (fewer
// than count only on an error).
size_t WriteAt(int fd, const uint8_t* bytes, size_t count, off_t offset) {
  size_t done = 0;
  while (done < count) {
    ssize_t written = pwrite(fd, bytes + done, count - done, offset + static_cast<off_t>(done));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) break;
    done += static_cast<size_t>(written);
  }
  return done;
}

uint32_t PadBytes(uint32_t dataBytes) { return dataBytes & 1u; }

}  // namespace

std::array<uint8_t, kWaveHeaderBytes> BuildWaveHeader(const WAVEFORMATEX& format, uint32_t dataBytes) {
  std::array<uint8_t, kWaveHeaderBytes> h{};
  std::memcpy(&h[0], "RIFF", 4);
  PutLe32(&h[4], 36 + dataBytes + PadBytes(dataBytes));  // everything after this field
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

void WaveRecordingMemo::Remember(const std::string& path, uint32_t dataBytes) {
  std::lock_guard lock(mutex_);
  path_ = path;
  dataBytes_ = dataBytes;
}

std::optional<uint32_t> WaveRecordingMemo::TakeFor(const std::string& path) {
  std::lock_guard lock(mutex_);
  if (path != path_) return std::nullopt;
  return std::exchange(dataBytes_, std::nullopt);
}

void WaveRecordingMemo::Forget() {
  std::lock_guard lock(mutex_);
  dataBytes_.reset();
}

std::shared_ptr<WaveRecordingMemo> SystemWaveRecording() {
  // Never destroyed: a device may still close while the process exits.
  static auto* memo = new std::shared_ptr<WaveRecordingMemo>(std::make_shared<WaveRecordingMemo>());
  return *memo;
}

bool WaveFileWriter::ContinueRecording(const WAVEFORMATEX& format) {
  if (!memo_) return false;
  const std::optional<uint32_t> dataBytes = memo_->TakeFor(path_);
  if (!dataBytes) return false;
  const int fd = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  // Only the file as it was left: same header (so same format), same length.
  const auto expected = BuildWaveHeader(format, *dataBytes);
  std::array<uint8_t, kWaveHeaderBytes> header{};
  struct stat status {};
  const bool unchanged = fstat(fd, &status) == 0 &&
                         status.st_size == static_cast<off_t>(kWaveHeaderBytes + *dataBytes + PadBytes(*dataBytes)) &&
                         pread(fd, header.data(), header.size(), 0) == static_cast<ssize_t>(header.size()) &&
                         header == expected;
  if (!unchanged) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  format_ = format;
  dataBytes_ = *dataBytes;
  failed_ = false;
  return true;
}

DeviceResult WaveFileWriter::Open(const WAVEFORMATEX& format) {
  Close();
  if (format.nBlockAlign == 0) return kDsErrInvalidParam;
  if (ContinueRecording(format)) return kDsOk;
  fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd_ < 0) return kDsErrGeneric;
  format_ = format;
  dataBytes_ = 0;
  failed_ = false;
  auto header = BuildWaveHeader(format_, 0);
  if (WriteAt(fd_, header.data(), header.size(), 0) != header.size()) {
    Close();
    return kDsErrGeneric;
  }
  return kDsOk;
}

bool WaveFileWriter::Write(const uint8_t* bytes, size_t byteCount) {
  if (fd_ < 0) return false;
  const uint32_t blockAlign = format_.nBlockAlign;
  // RIFF sizes are 32-bit: past about 4 GiB the file is full and the rest is
  // not stored.
  const uint32_t limitBytes = (0xFFFFFFFFu - 36u - 1u) / blockAlign * blockAlign;
  const size_t wholeFrameBytes = byteCount / blockAlign * blockAlign;
  const size_t count = std::min<size_t>(wholeFrameBytes, limitBytes - dataBytes_);
  bool complete = count == byteCount;
  if (count > 0) {
    // Positional: the data goes right after the last whole frame (over the
    // pad byte of an odd data chunk), whatever an earlier failure left.
    const size_t written = WriteAt(fd_, bytes, count, static_cast<off_t>(kWaveHeaderBytes + dataBytes_));
    dataBytes_ += static_cast<uint32_t>(written / blockAlign * blockAlign);
    const bool shortWrite = written < count;
    // After a short write the file may hold a part frame past the data.
    if (!SettleFileEnd(shortWrite) || shortWrite) complete = false;
  }
  if (!complete) failed_ = true;
  return complete;
}

bool WaveFileWriter::SettleFileEnd(bool truncate) {
  bool settled = true;
  if (PadBytes(dataBytes_) != 0) {
    const uint8_t pad = 0;
    if (WriteAt(fd_, &pad, 1, static_cast<off_t>(kWaveHeaderBytes + dataBytes_)) != 1) {
      // No room for the pad byte: give up the last frame instead (frames of
      // an odd size), which makes the data even.
      dataBytes_ -= format_.nBlockAlign;
      truncate = true;
      settled = false;
    }
  }
  if (truncate) {
    const off_t end = static_cast<off_t>(kWaveHeaderBytes + dataBytes_ + PadBytes(dataBytes_));
    if (ftruncate(fd_, end) != 0) settled = false;
  }
  const auto header = BuildWaveHeader(format_, dataBytes_);
  if (WriteAt(fd_, &header[4], 4, 4) != 4) settled = false;
  if (WriteAt(fd_, &header[40], 4, 40) != 4) settled = false;
  return settled;
}

void WaveFileWriter::Close() {
  if (fd_ < 0) return;
  if (::close(fd_) != 0) failed_ = true;
  fd_ = -1;
  if (memo_) memo_->Remember(path_, dataBytes_);
}

}  // namespace tavrik::platform
