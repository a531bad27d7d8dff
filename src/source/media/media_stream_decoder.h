// Files whose extension begins with "wma": the reader's file is closed and
// the stream opened again by name, so such files must be reachable in the
// file system whatever file callbacks are installed. The stream plays in
// sequence: a read from frame 0 restarts it, any other first frame continues
// where it stands. A stereo stream read as mono gives its left samples.
#pragma once

#include "source/decoder.h"
#include "source/media/media_stream.h"
#include "source/media/media_stream_container.h"
#include "source/pcm_format.h"

namespace tavrik::source {

class MediaStreamDecoder : public Int16OutputDecoder {
 public:
  MediaStreamDecoder(PcmFormat& format, bool& success, MediaStreamContainer& container);

  uint32_t ReadMono(void* out, uint32_t firstFrame, uint32_t frameCount) override;
  uint32_t ReadStereo(void* out, uint32_t firstFrame, uint32_t frameCount) override;
  // From the stream's duration.
  uint32_t GetLength() override;

 private:
  MediaStream Stream;

  uint32_t Read(void* out, uint32_t firstFrame, uint32_t frameCount, uint32_t outChannels);
};

}  // namespace tavrik::source
