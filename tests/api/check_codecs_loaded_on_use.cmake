# FFmpeg, libmodplug and libvorbisfile are loaded on the first sound that
# needs them, not at start-up: a program that never decodes FLAC, Ogg Opus,
# WMA, a tracker module or Ogg Vorbis must not pay for loading and relocating
# their libraries and their dependencies, nor for libmodplug's own set-up. Fails when one of the given
# ELF files (-DFILES=a;b) names one of them among the libraries it needs.
foreach(file IN LISTS FILES)
  execute_process(COMMAND readelf -d ${file} OUTPUT_VARIABLE dynamic RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "readelf failed on ${file}")
  endif()
  string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[(libav[a-z]*|libsw[a-z]*|libmodplug|libvorbis[a-z]*|libogg)\\.so[^]]*\\]" loaded "${dynamic}")
  if(loaded)
    message(FATAL_ERROR "${file} needs a codec library at start-up: ${loaded}")
  endif()
  string(REGEX MATCHALL "\\(NEEDED\\)" needed "${dynamic}")
  if(NOT needed)
    message(FATAL_ERROR "${file} shows no needed libraries: not a dynamic ELF file?")
  endif()
endforeach()
