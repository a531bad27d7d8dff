#include "detection/format_detection.h"

#include <cstring>
#include <new>
#include <optional>

#include "mpeg/mpeg_decoder.h"
#include "mpeg/mpeg_stream.h"
#include "source/adpcm/ima_adpcm_decoder.h"
#include "source/adpcm/ms_adpcm_decoder.h"
#include "source/media/media_file_decoder.h"
#include "source/media/media_magic.h"
#include "source/media/media_stream_container.h"
#include "source/media/media_stream_decoder.h"
#include "source/module/module_container.h"
#include "source/module/module_decoder.h"
#include "source/module/module_signature.h"
#include "source/vorbis/ogg_container.h"
#include "source/vorbis/ogg_vorbis_decoder.h"
#include "source/wave/converting_pcm_decoder.h"
#include "source/wave/pcm16_decoder.h"
#include "source/wave/pcm8_decoder.h"
#include "source/wave/pcm_layout.h"
#include "source/wave/wave_container.h"

namespace tavrik::source {
namespace {

// Uncompressed samples (tags 1, 3 and 0xFFFE). 8- and 16-bit mono and stereo
// read straight from the data; every other layout is converted to 16 bits
// and folded to stereo. Layouts that cannot be decoded faithfully (see
// ReadPcmLayout) refuse the file rather than play it as noise.
std::unique_ptr<Decoder> MakePcmDecoder(Container& wave, PcmFormat& format, bool& success) {
  auto& container = static_cast<WaveContainer&>(wave);
  success = false;
  const std::optional<PcmLayout> layout = ReadPcmLayout(container);
  if (!layout) return nullptr;
  success = true;
  if (!layout->IsPlainPcm()) {
    format = MakePcm16Format(layout->ChannelCount == 1 ? 1 : 2, layout->SampleRateHz);
    return std::make_unique<ConvertingPcmDecoder>(container, *layout);
  }
  if (container.GetFormatTag() == kFormatTagPcm) {
    // The file's own format, cbSize included.
    std::memcpy(&format, container.GetFormat(), sizeof(PcmFormat));
  } else {
    format = MakePcm16Format(layout->ChannelCount, layout->SampleRateHz);
  }
  if (layout->BytesPerSample == 1) {
    format.wBitsPerSample = 8;
    return std::make_unique<Pcm8Decoder>(container);
  }
  return std::make_unique<Pcm16Decoder>(container);
}

struct WaveBranch {
  uint16_t FormatTag;
  WaveDecoderFactory MakeDecoder;
  const char* FormatName;  // the uncompressed branches name their layout themselves
};

// RIFF WAVE format tags that detection recognises. A recognised tag ends
// detection whatever its decoder reports.
constexpr WaveBranch kWaveBranches[] = {
    {kFormatTagPcm, MakePcmDecoder, nullptr},
    {kFormatTagIeeeFloat, MakePcmDecoder, nullptr},
    {kFormatTagExtensible, MakePcmDecoder, nullptr},
    {kFormatTagMsAdpcm, MakeWaveDecoder<MsAdpcmDecoder>, "RIFF WAVE Microsoft ADPCM"},
    {kFormatTagImaAdpcm, MakeWaveDecoder<ImaAdpcmDecoder>, "RIFF WAVE IMA ADPCM"},
    {kFormatTagMpeg, MakeWaveDecoder<mpeg::MpegDecoder>, "RIFF WAVE MPEG audio"},
};

AttemptResult TryOggVorbis(SourceReader& source, DetectedFormat& result);

AttemptResult TryRiffWave(SourceReader& source, DetectedFormat& result) {
  auto container = std::make_unique<WaveContainer>(source);
  // Vorbis in a WAVE file (as the Vorbis ACM codec writes it) plays as the
  // Ogg stream it holds: libvorbisfile finds the stream's first page past the
  // RIFF header and leaves the chunks after it alone.
  if (container->IsRiffWave() && IsOggVorbisFormatTag(container->GetFormatTag())) {
    return TryOggVorbis(source, result) == AttemptResult::Accepted ? AttemptResult::Accepted
                                                                     : AttemptResult::Refused;
  }
  for (const WaveBranch& branch : kWaveBranches) {
    if (branch.FormatTag != container->GetFormatTag()) continue;
    PcmFormat format;
    bool success = false;
    auto decoder = branch.MakeDecoder(*container, format, success);
    if (!success) return AttemptResult::Refused;
    result.FormatName =
        branch.FormatName != nullptr ? branch.FormatName : PcmLayoutName(*ReadPcmLayout(*container));
    result.SoundContainer = std::move(container);
    result.SoundDecoder = std::move(decoder);
    result.Format = format;
    return AttemptResult::Accepted;
  }
  // A RIFF WAVE file in a format we do not decode is not MPEG audio, however
  // plausible the frame headers its bytes happen to hold: it would load and
  // then read nothing. Only the media stream may still take it, by name.
  if (container->IsRiffWave() && !HasMediaStreamExtension(source)) return AttemptResult::Refused;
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

// True when the file's first bytes carry a tracker module's signature.
bool IsNamedModule(SourceReader& source) {
  uint8_t head[kModuleSignatureBytes];
  source.Seek(0);
  const uint32_t size = source.Peek(head, sizeof head);
  source.Seek(0);
  return HasModuleSignature(head, size);
}

// Raw MPEG audio: the stream container skips ID3 tags and finds the first
// sync; the decoder decides. Ogg and FLAC files and modules that name
// themselves are never raw MPEG streams, though their bytes may happen to
// hold plausible frame headers.
AttemptResult TryRawMpeg(SourceReader& source, DetectedFormat& result) {
  if (BeginsWith(source, "OggS") || BeginsWith(source, "fLaC") || IsNamedModule(source)) {
    return AttemptResult::NotThisFormat;
  }
  return MakeContainerAndDecoder<mpeg::MpegStream, mpeg::MpegDecoder>(source, result, "MPEG audio")
             ? AttemptResult::Accepted
             : AttemptResult::NotThisFormat;
}

AttemptResult TryOggVorbis(SourceReader& source, DetectedFormat& result) {
  return MakeContainerAndDecoder<OggContainer, OggVorbisDecoder>(source, result, "Ogg Vorbis")
             ? AttemptResult::Accepted
             : AttemptResult::NotThisFormat;
}

// Last: libmodplug's loaders take almost anything, RIFF WAVE files among
// them. A RIFF file that reached this attempt is one the WAVE attempt could
// not read (a failed read, say); it is not a module.
AttemptResult TryModule(SourceReader& source, DetectedFormat& result) {
  if (BeginsWith(source, "RIFF")) return AttemptResult::NotThisFormat;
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
