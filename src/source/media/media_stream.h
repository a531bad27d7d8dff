// The media-streaming steps the decoders of this module build on, over
// FFmpeg: open a file (by name, or through a container's SourceReader), take
// its primary audio stream, report its format and duration, and deliver its
// audio in sequence as 16-bit interleaved PCM at the stream's own rate, mono
// for a mono stream and stereo for anything else (more channels are mixed
// down, other sample formats converted, by libswresample). Reads may also be
// positioned at any frame, exactly.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "source/container.h"

namespace tavrik::source {

class MediaStream {
 public:
  MediaStream();
  ~MediaStream();
  MediaStream(const MediaStream&) = delete;
  MediaStream& operator=(const MediaStream&) = delete;

  // By name, from the file system only: no other protocol, whatever the
  // name looks like.
  bool OpenFile(const char* fileName);
  // Through the container's reader, as the given FFmpeg demuxer ("flac",
  // "ogg"): custom file callbacks and memory mode work as for every format.
  bool OpenThrough(Container& container, const char* demuxerName);
  bool IsOpen() const;

  uint32_t GetChannelCount() const { return DeliveredChannels; }  // 1 or 2
  uint32_t GetSamplesPerSec() const { return SamplesPerSec; }
  // From the container's own duration; 0 when it has none.
  uint64_t GetDurationFrames() const { return DurationFrames; }
  // The frame the next Read delivers.
  uint64_t GetPosition() const { return Position; }

  // Positions the stream so that the next Read starts at that frame. False
  // when the frame lies beyond the end or the stream cannot get there.
  bool SeekToFrame(uint64_t frame);
  // Delivers up to frameCount frames of GetChannelCount() samples; fewer
  // only at the end of the stream (or an unrecoverable error).
  uint32_t Read(int16_t* out, uint32_t frameCount);

 private:
  struct Libraries;  // the FFmpeg state
  std::unique_ptr<Libraries> Av;
  std::string FileName;               // for reopening by name
  Container* Through = nullptr;       // or for reopening through the reader
  const char* DemuxerName = nullptr;
  uint32_t DeliveredChannels = 0;
  uint32_t SamplesPerSec = 0;
  uint64_t DurationFrames = 0;
  uint64_t Position = 0;

  bool Open();
  bool OpenFirst();
  void CloseLibraries();
  bool Reopen();
  bool SeekWithDemuxer(uint64_t frame);
  bool SkipTo(uint64_t frame);
};

}  // namespace tavrik::source
