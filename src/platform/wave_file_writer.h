// Writes the mix to a RIFF WAVE file as it is rendered. The header's sizes
// are brought up to date after every burst, so the file is valid at any
// moment (a crash still leaves a readable file) and final at Close.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/pcm_sink.h"

namespace tavrik::platform {

inline constexpr size_t kWaveHeaderBytes = 44;

// The 44-byte header of a PCM wave file holding dataBytes of sound.
std::array<uint8_t, kWaveHeaderBytes> BuildWaveHeader(const WAVEFORMATEX& format, uint32_t dataBytes);

class WaveFileWriter final : public PcmSink {
 public:
  explicit WaveFileWriter(std::string path) : path_(std::move(path)) {}
  ~WaveFileWriter() override { Close(); }

  // Creates (or empties) the file and writes a header with no data.
  DeviceResult Open(const WAVEFORMATEX& format) override;
  void Write(const uint8_t* bytes, size_t byteCount) override;
  void Close() override;

  uint32_t DataBytes() const { return dataBytes_; }

 private:
  std::string path_;
  int fd_ = -1;
  WAVEFORMATEX format_{};
  uint32_t dataBytes_ = 0;
};

}  // namespace tavrik::platform
