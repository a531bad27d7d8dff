// Format detection: the fixed sequence of attempts that picks the container
// and decoder for a file. Each attempt makes a container over the reader and
// a decoder over the container; the decoder's success flag decides.
//
// Adding a format is a local change in format_detection.cpp: one line in the
// attempt list (or, for a RIFF WAVE format tag, in the WAVE branch list) naming
// a function of the shape below, usually MakeContainerAndDecoder<C, D>.
#pragma once

#include <cstdint>

#include "source/detected_format.h"
#include "source/io_callbacks.h"
#include "source/sound_object.h"
#include "source/source_reader.h"

namespace tavrik::source {

// Runs the attempts in order over a reader standing at position 0. True with
// result filled, or false with result empty.
bool DetectFormat(SourceReader& source, DetectedFormat& result);

// True when the reader's extension begins with "wma" (case-sensitive): such
// files go only to the media-stream attempt.
bool HasMediaStreamExtension(const SourceReader& source);

// Opens fileName with the given callbacks and runs detection, filling sound.
// False when the file cannot be opened or recognised; sound is left empty.
// The second form uses the callbacks in force: its caller holds the store
// lock, which guards that table.
bool OpenSound(SoundObject& sound, const char* fileName, int32_t memoryFlag, const IoCallbacks& callbacks);
bool OpenSound(SoundObject& sound, const char* fileName, int32_t memoryFlag);

}  // namespace tavrik::source
