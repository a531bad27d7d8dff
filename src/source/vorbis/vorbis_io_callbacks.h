// The four I/O callbacks through which libvorbisfile reads an Ogg file: every
// byte comes through the container's SourceReader, so custom file callbacks
// and memory mode work as for every other format.
#pragma once

#include <vorbis/vorbisfile.h>

namespace tavrik::source {

// The data source handed along with them is the OggContainer.
ov_callbacks ContainerCallbacks();

}  // namespace tavrik::source
