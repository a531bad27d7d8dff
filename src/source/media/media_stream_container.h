// The containers of FFmpeg streams: the whole file is the data window. The
// one for files named "wma..." leaves the reader where it is (its decoder
// closes the file and opens it again by name); the one for streams read
// through the reader rewinds it.
#pragma once

#include "source/whole_file_container.h"

namespace tavrik::source {

class MediaStreamContainer : public WholeFileContainer {
 public:
  explicit MediaStreamContainer(SourceReader& source) : WholeFileContainer(source, false) {}
};

class MediaFileContainer : public WholeFileContainer {
 public:
  explicit MediaFileContainer(SourceReader& source) : WholeFileContainer(source, true) {}
};

}  // namespace tavrik::source
