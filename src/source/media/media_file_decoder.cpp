/*
 * Decodes a container's FLAC or Ogg Opus data through a MediaStream, reporting its channels and
 * rate as 16-bit PCM; each read seeks to its first frame, then converts the layout by averaging.
 */
#include "source/media/media_file_decoder.h"

#include <algorithm>

#include "source/media/layout_conversion.h"

namespace tavrik::source {

MediaFileDecoder::MediaFileDecoder(PcmFormat& format, bool& success, MediaFileContainer& container,
                                   const char* demuxerName)
    : Int16OutputDecoder(container) {
  // If the stream fails to open, success stays false and format is left untouched.
  success = false;
  if (!Stream.OpenThrough(container, demuxerName)) return;
  format = MakePcm16Format(static_cast<uint16_t>(Stream.GetChannelCount()), Stream.GetSamplesPerSec());
  success = true;
}

uint32_t MediaFileDecoder::ReadMono(void* out, uint32_t firstFrame, uint32_t frameCount) {
  return Read(out, firstFrame, frameCount, 1);
}

uint32_t MediaFileDecoder::ReadStereo(void* out, uint32_t firstFrame, uint32_t frameCount) {
  return Read(out, firstFrame, frameCount, 2);
}

uint32_t MediaFileDecoder::Read(void* out, uint32_t firstFrame, uint32_t frameCount, uint32_t outChannels) {
  if (frameCount == 0 || !Stream.SeekToFrame(firstFrame)) return 0;
  // The result is in bytes: 100 frames read as stereo give 100 × 2 × 2 = 400.
  return ReadInLayout(Stream, static_cast<int16_t*>(out), frameCount, outChannels, StereoToMono::Average) *
         outChannels * 2;
}

uint32_t MediaFileDecoder::GetLength() {
  // Frame counts beyond 32 bits are clamped to UINT32_MAX.
  return static_cast<uint32_t>(std::min<uint64_t>(Stream.GetDurationFrames(), UINT32_MAX));
}

}  // namespace tavrik::source
