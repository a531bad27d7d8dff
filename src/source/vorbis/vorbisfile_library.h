// libvorbisfile, loaded at run time on the first Ogg Vorbis sound rather than
// linked: a process that plays none never loads it, libvorbis and libogg, nor
// relocates them at start-up. The functions the decoder calls go through one
// table typed from libvorbisfile's own declarations, so a changed signature is
// a compile error here rather than a crash at run time.
#pragma once

#include <vorbis/vorbisfile.h>

namespace tavrik::source {

struct VorbisfileFunctions {
  decltype(&::ov_open_callbacks) ov_open_callbacks;
  decltype(&::ov_clear) ov_clear;
  decltype(&::ov_info) ov_info;
  decltype(&::ov_read) ov_read;
  decltype(&::ov_pcm_seek) ov_pcm_seek;
  decltype(&::ov_pcm_tell) ov_pcm_tell;
  decltype(&::ov_pcm_total) ov_pcm_total;
};

// The library of the process, loaded on the first call and never unloaded;
// null when it is missing or lacks a function.
const VorbisfileFunctions* VorbisfileOfTheProcess();

}  // namespace tavrik::source
