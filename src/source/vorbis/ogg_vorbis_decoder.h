// Ogg Vorbis through libvorbisfile, which reads the file through the
// container. Reads seek by frame, except when the first frame asked for is
// where the stream already stands, so streaming decodes without seeking.
// The sound's layout is the first logical stream's, with more than two
// channels mixed down to stereo; later links of another layout are converted
// to it, and every read converts to the mono or stereo the caller asks for.
#pragma once

#include <vorbis/vorbisfile.h>

#include <cstdint>
#include <memory>

#include "source/decoder.h"
#include "source/pcm_format.h"
#include "source/vorbis/ogg_container.h"
#include "source/vorbis/vorbisfile_library.h"

namespace tavrik::source {

class OggVorbisDecoder : public Int16OutputDecoder {
 public:
  // Clears success, fills format and sets success when libvorbisfile takes
  // the file and its first stream has a usable rate.
  OggVorbisDecoder(PcmFormat& format, bool& success, OggContainer& container);
  ~OggVorbisDecoder() override;

  uint32_t ReadMono(void* out, uint32_t firstFrame, uint32_t frameCount) override;
  uint32_t ReadStereo(void* out, uint32_t firstFrame, uint32_t frameCount) override;
  // Frames over all logical streams.
  uint32_t GetLength() override;

 private:
  static constexpr uint32_t kScratchBytes = 4096;

  const VorbisfileFunctions* Vorbisfile = nullptr;  // null when libvorbisfile is missing
  std::unique_ptr<OggVorbis_File> Stream;           // null when libvorbisfile refused the file
  uint32_t SoundChannels = 0;              // 1 or 2: the first stream's layout
  // The frame where the last read left the stream, or -1 before the first
  // read: right after opening, libvorbisfile's position of 0 is not to be
  // trusted (a chained file whose first link is short plays from the second
  // link unless it is sought to first).
  int64_t FrameAfterLastRead = -1;
  int16_t Scratch[kScratchBytes / 2] = {};  // what each ov_read delivers

  uint32_t Read(int16_t* out, uint32_t firstFrame, uint32_t frameCount, uint32_t outChannels);
};

}  // namespace tavrik::source
