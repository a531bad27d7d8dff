// Opening MPEG files through the real reader, container and decoder, reading
// them whole, and measuring how far two PCM signals differ.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "mpeg/mpeg_decoder.h"
#include "mpeg/mpeg_stream.h"
#include "mpeg_files.h"
#include "source/pcm_format.h"

namespace tavrik::mpeg::test {

inline const std::string kVectorsDir = TAVRIK_MPEG_VECTORS;

// Why the public MPEG streams cannot be read (they live outside the checkout),
// or empty when they are there.
inline std::string MissingVectors() {
  std::error_code error;
  if (std::filesystem::is_directory(kVectorsDir + "/conformance", error)) return {};
  return "no MPEG test streams at " + kVectorsDir +
         ": put the public mpeg-vectors folder (conformance/, robustness/, bench/) there or configure with "
         "-DTAVRIK_MPEG_VECTORS=/path/to/mpeg-vectors";
}

inline bool UnderCi() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string(ci) == "true";
}

}  // namespace tavrik::mpeg::test

// Skips a test that reads the public MPEG streams when they are absent,
// saying where they go; under CI (CI=true) their absence fails it.
#define TAVRIK_NEED_MPEG_VECTORS()                                                  \
  do {                                                                             \
    if (const std::string missing = ::tavrik::mpeg::test::MissingVectors(); !missing.empty()) { \
      if (::tavrik::mpeg::test::UnderCi()) FAIL() << missing;                      \
      GTEST_SKIP() << missing;                                                     \
    }                                                                              \
  } while (false)

namespace tavrik::mpeg::test {

struct OpenedStream {
  std::unique_ptr<source::SourceReader> reader;
  std::unique_ptr<MpegStream> container;
  std::unique_ptr<MpegDecoder> decoder;
  source::PcmFormat format;
  bool success = false;
};

inline OpenedStream OpenMpeg(const std::string& path, int32_t memoryFlag = 1,
                             const source::IoCallbacks& callbacks = source::DefaultCallbacks()) {
  OpenedStream opened;
  opened.reader = OpenReader(path, memoryFlag, callbacks);
  opened.container = std::make_unique<MpegStream>(*opened.reader);
  opened.decoder = std::make_unique<MpegDecoder>(opened.format, opened.success, *opened.container);
  return opened;
}

// Sequential reads of chunkFrames sample frames until the total length or a
// short read; mono or stereo output.
inline std::vector<int16_t> DecodeAll(source::Decoder& decoder, uint32_t outChannels, uint32_t chunkFrames = 4096) {
  std::vector<int16_t> pcm;
  const uint32_t length = decoder.GetLength();
  std::vector<int16_t> chunk(size_t{chunkFrames} * outChannels);
  for (uint32_t position = 0; position < length;) {
    const uint32_t frames = std::min(chunkFrames, length - position);
    const uint32_t bytes = outChannels == 1 ? decoder.ReadMono(chunk.data(), position, frames)
                                            : decoder.ReadStereo(chunk.data(), position, frames);
    const uint32_t framesRead = bytes / (2 * outChannels);
    pcm.insert(pcm.end(), chunk.begin(), chunk.begin() + size_t{framesRead} * outChannels);
    if (framesRead < frames) break;
    position += frames;
  }
  return pcm;
}

struct Difference {
  double rms = 0;
  int max = 0;
  size_t count = 0;
};

inline Difference Compare(const int16_t* a, const int16_t* b, size_t count) {
  Difference d;
  double sum = 0;
  for (size_t i = 0; i < count; ++i) {
    const int diff = int{a[i]} - int{b[i]};
    sum += double(diff) * diff;
    d.max = std::max(d.max, std::abs(diff));
  }
  d.count = count;
  d.rms = count ? std::sqrt(sum / count) : 0;
  return d;
}

inline std::vector<int16_t> ReadPcmFile(const std::string& path) {
  const std::vector<uint8_t> bytes = ReadFile(path);
  std::vector<int16_t> samples(bytes.size() / 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  }
  return samples;
}

}  // namespace tavrik::mpeg::test
