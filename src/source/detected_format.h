// What format detection hands to the SoundObject, and the shapes of the
// attempts each decoder family offers to detection. Part of the source core
// so decoders can build attempts without knowing detection itself.
#pragma once

#include <cstdint>
#include <memory>

#include "source/container.h"
#include "source/decoder.h"
#include "source/pcm_format.h"
#include "source/source_reader.h"

namespace tavrik::source {

// What a successful detection hands to the SoundObject.
struct DetectedFormat {
  std::unique_ptr<Container> SoundContainer;
  std::unique_ptr<Decoder> SoundDecoder;
  PcmFormat Format;
  const char* FormatName = nullptr;  // for people, e.g. "RIFF WAVE PCM 16-bit"
};

enum class AttemptResult {
  NotThisFormat,  // nothing kept; the next attempt runs
  Accepted,       // result filled; detection succeeds
  Refused,        // the file claims this format but is unusable; detection fails
};

// One attempt, given the reader of a freshly opened file. On anything but
// Accepted it must leave result empty. Containers rewind the reader themselves.
using DetectionAttempt = AttemptResult (*)(SourceReader& source, DetectedFormat& result);

// A decoder for one RIFF WAVE format tag over the WAVE container. Decoders
// other than PCM are constructed as D(PcmFormat& format, bool& success,
// Container& container): they clear success first, fill format and set
// success when the file is usable.
using WaveDecoderFactory = std::unique_ptr<Decoder> (*)(Container& wave, PcmFormat& format,
                                                        bool& success);

template <class D>
std::unique_ptr<Decoder> MakeWaveDecoder(Container& wave, PcmFormat& format, bool& success) {
  return std::make_unique<D>(format, success, wave);
}

// The usual attempt body: container C over the reader, decoder D over it.
// True when D reports success; otherwise both are gone and result is empty.
template <class C, class D>
bool MakeContainerAndDecoder(SourceReader& source, DetectedFormat& result, const char* formatName) {
  auto container = std::make_unique<C>(source);
  PcmFormat format;
  bool success = false;
  auto decoder = std::make_unique<D>(format, success, *container);
  if (!success) return false;
  result.SoundContainer = std::move(container);
  result.SoundDecoder = std::move(decoder);
  result.Format = format;
  result.FormatName = formatName;
  return true;
}

}  // namespace tavrik::source
