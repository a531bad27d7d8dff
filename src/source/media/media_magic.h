// Recognising the streams that go to FFmpeg by their first bytes.
#pragma once

#include "source/source_reader.h"

namespace tavrik::source {

// "fLaC" at the start.
bool IsFlacFile(SourceReader& source);
// An Ogg page at the start whose first packet is an "OpusHead".
bool IsOggOpusFile(SourceReader& source);

}  // namespace tavrik::source
