#include "source/media/media_stream_decoder.h"

#include <algorithm>
#include <cstring>

#include "source/media/layout_conversion.h"

namespace tavrik::source {

MediaStreamDecoder::MediaStreamDecoder(PcmFormat& format, bool& success, MediaStreamContainer& container)
    : Int16OutputDecoder(container) {
  success = false;
  SourceReader& source = container.Source;
  source.CloseFile();
  if (!Stream.OpenFile(source.GetFileName())) return;
  format = MakePcm16Format(static_cast<uint16_t>(Stream.GetChannelCount()), Stream.GetSamplesPerSec());
  success = true;
}

uint32_t MediaStreamDecoder::ReadMono(void* out, uint32_t firstFrame, uint32_t frameCount) {
  return Read(out, firstFrame, frameCount, 1);
}

uint32_t MediaStreamDecoder::ReadStereo(void* out, uint32_t firstFrame, uint32_t frameCount) {
  return Read(out, firstFrame, frameCount, 2);
}

uint32_t MediaStreamDecoder::Read(void* out, uint32_t firstFrame, uint32_t frameCount, uint32_t outChannels) {
  if (frameCount == 0) return 0;
  // Frame 0 restarts the stream, for mono reads (3D voices) as for stereo
  // ones; other first frames are not used.
  if (firstFrame == 0 && !Stream.SeekToFrame(0)) return 0;
  auto* samples = static_cast<int16_t*>(out);
  const uint32_t delivered = ReadInLayout(Stream, samples, frameCount, outChannels, StereoToMono::LeftOnly);
  // The end of the stream inside the request: the rest is silence, and the
  // result counts what was decoded.
  std::fill(samples + size_t{delivered} * outChannels, samples + size_t{frameCount} * outChannels, int16_t{0});
  return delivered * outChannels * 2;
}

uint32_t MediaStreamDecoder::GetLength() {
  return static_cast<uint32_t>(std::min<uint64_t>(Stream.GetDurationFrames(), UINT32_MAX));
}

}  // namespace tavrik::source
