// A container whose data window is the whole file, for formats whose decoding
// library walks the file itself (Ogg Vorbis, tracker modules, FFmpeg streams).
#pragma once

#include "source/container.h"

namespace tavrik::source {

class WholeFileContainer : public Container {
 public:
  // rewind: whether construction moves the reader back to the first byte.
  WholeFileContainer(SourceReader& source, bool rewind) : Container(source) {
    DataStart = 0;
    DataSize = source.GetSize();
    DataEnd = DataSize;
    DataPos = 0;
    if (rewind) source.Seek(0);
  }
};

}  // namespace tavrik::source
