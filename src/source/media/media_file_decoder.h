// FLAC and Ogg Opus through FFmpeg, read through the container's reader.
// Unlike the "wma" decoder, reads honour their first frame exactly, as the
// file-reading decoders do: a read that follows the previous one just
// continues, any other seeks.
#pragma once

#include "source/decoder.h"
#include "source/media/media_stream.h"
#include "source/media/media_stream_container.h"
#include "source/pcm_format.h"

namespace tavrik::source {

class MediaFileDecoder : public Int16OutputDecoder {
 public:
  // demuxerName: FFmpeg's name of the container format ("flac", "ogg").
  MediaFileDecoder(PcmFormat& format, bool& success, MediaFileContainer& container, const char* demuxerName);

  uint32_t ReadMono(void* out, uint32_t firstFrame, uint32_t frameCount) override;
  uint32_t ReadStereo(void* out, uint32_t firstFrame, uint32_t frameCount) override;
  uint32_t GetLength() override;

 private:
  MediaStream Stream;

  uint32_t Read(void* out, uint32_t firstFrame, uint32_t frameCount, uint32_t outChannels);
};

class FlacDecoder : public MediaFileDecoder {
 public:
  FlacDecoder(PcmFormat& format, bool& success, MediaFileContainer& container)
      : MediaFileDecoder(format, success, container, "flac") {}
};

class OggOpusDecoder : public MediaFileDecoder {
 public:
  OggOpusDecoder(PcmFormat& format, bool& success, MediaFileContainer& container)
      : MediaFileDecoder(format, success, container, "ogg") {}
};

}  // namespace tavrik::source
