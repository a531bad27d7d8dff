// Writes PCM to a RIFF WAVE file as it comes: the mix of the "Wave file
// writer" device, and tavrik-decode's output. The header's sizes are brought
// up to date after every write, so the file is valid at any moment (a crash
// still leaves a readable file) and final at Close.
//
// The file holds whole frames only. A write that fails part-way (disk full,
// file size limit) keeps the whole frames that reached the file, cuts off the
// rest and leaves the header matching, so later writes stay frame-aligned.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "outputs/pcm_sink.h"

namespace tavrik::platform {

inline constexpr size_t kWaveHeaderBytes = 44;

// The 44-byte header of a PCM wave file holding dataBytes of sound (an odd
// data chunk is followed by one pad byte, which the RIFF size counts).
std::array<uint8_t, kWaveHeaderBytes> BuildWaveHeader(const WAVEFORMATEX& format, uint32_t dataBytes);

// Where a recording stood when its writer closed, shared by the writers one
// driver makes: the next writer of the same file in the same format (the
// device was rebuilt) carries the recording on instead of emptying it.
class WaveRecordingMemo {
 public:
  void Remember(const std::string& path, uint32_t dataBytes);
  // The recording's data size when path was the one last closed; taken once.
  std::optional<uint32_t> TakeFor(const std::string& path);
  // A new period of use: the next recording starts afresh.
  void Forget();

 private:
  std::mutex mutex_;
  std::string path_;
  std::optional<uint32_t> dataBytes_;
};

// The memo the system driver's wave file writers share. The library's
// teardown (TAVRIK_Free) forgets it: a new period of use starts a new
// recording.
std::shared_ptr<WaveRecordingMemo> SystemWaveRecording();

class WaveFileWriter final : public PcmSink {
 public:
  explicit WaveFileWriter(std::string path, std::shared_ptr<WaveRecordingMemo> memo = nullptr)
      : path_(std::move(path)), memo_(std::move(memo)) {}
  ~WaveFileWriter() override { Close(); }
  WaveFileWriter(const WaveFileWriter&) = delete;
  WaveFileWriter& operator=(const WaveFileWriter&) = delete;

  // Creates (or empties) the file and writes a header with no data; or, when
  // the memo holds this file's recording in this format, untouched since,
  // goes on after its data.
  DeviceResult Open(const WAVEFORMATEX& format) override;
  // Appends the whole frames of bytes. False when any of them is not in the
  // file: a write error, a part frame at the end, or the 4 GiB a RIFF file
  // can describe being reached.
  bool Write(const uint8_t* bytes, size_t byteCount) override;
  void Close() override;

  // True when anything since Open was not stored, or the file could not be
  // closed cleanly.
  bool Failed() const { return failed_; }
  uint32_t DataBytes() const { return dataBytes_; }

 private:
  // Cuts the file back to the header, the data and its pad byte, and writes
  // the sizes into the header.
  bool SettleFileEnd(bool truncate);
  // Opens the memo's recording of path_ for appending when it is still as
  // its last writer left it in format.
  bool ContinueRecording(const WAVEFORMATEX& format);

  std::string path_;
  std::shared_ptr<WaveRecordingMemo> memo_;
  int fd_ = -1;
  WAVEFORMATEX format_{};
  uint32_t dataBytes_ = 0;
  bool failed_ = false;
};

}  // namespace tavrik::platform
