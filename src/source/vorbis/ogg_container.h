// The Ogg container: the whole file is the data window, handed to
// libvorbisfile through the callbacks of vorbis_io_callbacks.h.
#pragma once

#include "source/whole_file_container.h"

namespace tavrik::source {

class OggContainer : public WholeFileContainer {
 public:
  explicit OggContainer(SourceReader& source) : WholeFileContainer(source, true) {}
};

}  // namespace tavrik::source
