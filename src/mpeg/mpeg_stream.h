// The container of a raw MPEG audio file: its data window runs from the first
// frame sync after an ID3v2 tag to the end of the file or to the start of an
// ID3v1 tag. It owns nothing: the SoundObject owns it and its reader.
#pragma once

#include "source/container.h"
#include "source/source_reader.h"

namespace tavrik::mpeg {

class MpegStream final : public source::Container {
 public:
  // Bytes examined per sync-search step; consecutive windows overlap by one
  // byte so every pair of bytes is looked at.
  static constexpr uint32_t kSearchWindowBytes = 256;
  static constexpr uint32_t kId3v1SizeInBytes = 128;

  // Finds the data window; a file too short, without a sync before its last
  // window, or whose sync lies inside the ID3v1 tag gets an empty window,
  // which the decoder then refuses.
  explicit MpegStream(source::SourceReader& source);

 private:
  // False for an empty window (all fields 0, reader at 0).
  bool FindDataWindow();
};

}  // namespace tavrik::mpeg
