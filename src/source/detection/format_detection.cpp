#include "source/detection/format_detection.h"

#include <cstring>
#include <new>

#include "mpeg/mpeg_decoder.h"
#include "mpeg/mpeg_stream.h"
#include "source/media/media_file_decoder.h"
#include "source/media/media_magic.h"
#include "source/media/media_stream_container.h"
#include "source/media/media_stream_decoder.h"
#include "source/wave/pcm16_decoder.h"
#include "source/wave/pcm8_decoder.h"
#include "source/module/module_container.h"
#include "source/module/module_decoder.h"
#include "source/vorbis/ogg_container.h"
#include "source/vorbis/ogg_vorbis_decoder.h"
#include "source/wave/wave_container.h"

namespace tavrik::source {
namespace {

// The PCM decoders cannot fail; the format is the file's own, except that a
// width other than 8 is reported as the 16 bits the decoder actually writes,
// so whoever sizes buffers by the format matches what the reads return.
std::unique_ptr<Decoder> MakePcmDecoder(Container& wave, PcmFormat& format, bool& success) {
  auto& container = static_cast<WaveContainer&>(wave);
  std::memcpy(&format, container.GetFormat(), sizeof(PcmFormat));
  success = true;
  if (container.GetBitsPerSample() == 8) return std::make_unique<Pcm8Decoder>(container);
  format.wBitsPerSample = 16;
  return std::make_unique<Pcm16Decoder>(container);
}

struct WaveBranch {
  uint16_t FormatTag;
  WaveDecoderFactory MakeDecoder;
  const char* FormatName;  // the PCM branch names its width itself
};

// RIFF WAVE format tags that detection recognises. A recognised tag ends
// detection whatever its decoder reports; any other tag (0 for a file that is
// not RIFF WAVE) goes on to the next attempt. Still to come here: 2
// (Microsoft ADPCM) and 0x11 (IMA ADPCM).
constexpr WaveBranch kWaveBranches[] = {
    {kFormatTagPcm, MakePcmDecoder, nullptr},
    {0x55, MakeWaveDecoder<mpeg::MpegDecoder>, "RIFF WAVE MPEG audio"},
};

AttemptResult TryRiffWave(SourceReader& source, DetectedFormat& result) {
  auto container = std::make_unique<WaveContainer>(source);
  for (const WaveBranch& branch : kWaveBranches) {
    if (branch.FormatTag != container->GetFormatTag()) continue;
    PcmFormat format;
    bool success = false;
    auto decoder = branch.MakeDecoder(*container, format, success);
    if (!success) return AttemptResult::Refused;
    result.SoundContainer = std::move(container);
    result.SoundDecoder = std::move(decoder);
    result.Format = format;
    result.FormatName = branch.FormatName != nullptr ? branch.FormatName
                        : format.wBitsPerSample == 8 ? "RIFF WAVE PCM 8-bit"
                                                     : "RIFF WAVE PCM 16-bit";
    return AttemptResult::Accepted;
  }
  return AttemptResult::NotThisFormat;
}

// Files named "wma...": FFmpeg opens them by name, and when it cannot, they
// are tried as nothing else.
AttemptResult TryMediaStream(SourceReader& source, DetectedFormat& result) {
  if (!HasMediaStreamExtension(source)) return AttemptResult::NotThisFormat;
  return MakeContainerAndDecoder<MediaStreamContainer, MediaStreamDecoder>(source, result, "Media stream")
             ? AttemptResult::Accepted
             : AttemptResult::Refused;
}

// FLAC and Ogg Opus, known by their first bytes, before raw MPEG gets a
// chance to find frame headers in them.
AttemptResult TryFlacOrOpus(SourceReader& source, DetectedFormat& result) {
  bool accepted = false;
  if (IsFlacFile(source)) {
    accepted = MakeContainerAndDecoder<MediaFileContainer, FlacDecoder>(source, result, "FLAC");
  } else if (IsOggOpusFile(source)) {
    accepted = MakeContainerAndDecoder<MediaFileContainer, OggOpusDecoder>(source, result, "Ogg Opus");
  }
  return accepted ? AttemptResult::Accepted : AttemptResult::NotThisFormat;
}

// True when the file begins with the four bytes given.
bool BeginsWith(SourceReader& source, const char (&magic)[5]) {
  char first[4];
  source.Seek(0);
  const bool match = source.Peek(first, 4) == 4 && std::memcmp(first, magic, 4) == 0;
  source.Seek(0);
  return match;
}

// Raw MPEG audio: the stream container skips ID3 tags and finds the first
// sync; the decoder decides. Ogg and FLAC files are never raw MPEG streams,
// though their bytes may happen to hold plausible frame headers.
AttemptResult TryRawMpeg(SourceReader& source, DetectedFormat& result) {
  if (BeginsWith(source, "OggS") || BeginsWith(source, "fLaC")) return AttemptResult::NotThisFormat;
  return MakeContainerAndDecoder<mpeg::MpegStream, mpeg::MpegDecoder>(source, result, "MPEG audio")
             ? AttemptResult::Accepted
             : AttemptResult::NotThisFormat;
}

AttemptResult TryOggVorbis(SourceReader& source, DetectedFormat& result) {
  return MakeContainerAndDecoder<OggContainer, OggVorbisDecoder>(source, result, "Ogg Vorbis")
             ? AttemptResult::Accepted
             : AttemptResult::NotThisFormat;
}

// Last: libmodplug's loaders take almost anything.
AttemptResult TryModule(SourceReader& source, DetectedFormat& result) {
  return MakeContainerAndDecoder<ModuleContainer, ModuleDecoder>(source, result, "Tracker module")
             ? AttemptResult::Accepted
             : AttemptResult::NotThisFormat;
}

// In this order.
constexpr DetectionAttempt kAttempts[] = {
    TryRiffWave,
    TryMediaStream,
    TryFlacOrOpus,
    TryRawMpeg,
    TryOggVorbis,
    TryModule,
};

}  // namespace

bool HasMediaStreamExtension(const SourceReader& source) {
  const char* extension = source.GetExtension();
  return extension != nullptr && std::strncmp(extension, "wma", 3) == 0;
}

bool DetectFormat(SourceReader& source, DetectedFormat& result) {
  for (DetectionAttempt attempt : kAttempts) {
    switch (attempt(source, result)) {
      case AttemptResult::Accepted:
        return true;
      case AttemptResult::Refused:
        return false;
      case AttemptResult::NotThisFormat:
        break;
    }
  }
  return false;
}

bool OpenSound(SoundObject& sound, const char* fileName, int32_t memoryFlag, const IoCallbacks& callbacks) {
  sound.Close();
  try {
    auto source = std::make_unique<SourceReader>(fileName, memoryFlag, callbacks);
    if (!source->IsOpen()) return false;
    DetectedFormat detected;
    if (!DetectFormat(*source, detected)) return false;
    sound.Assign(std::move(source), std::move(detected));
    return true;
  } catch (const std::bad_alloc&) {
    sound.Close();
    return false;
  }
}

bool OpenSound(SoundObject& sound, const char* fileName, int32_t memoryFlag) {
  return OpenSound(sound, fileName, memoryFlag, CurrentCallbacks());
}

}  // namespace tavrik::source
