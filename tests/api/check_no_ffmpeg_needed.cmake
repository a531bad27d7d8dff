# FFmpeg is loaded on the first media stream, not at start-up: a program that
# never decodes FLAC, Ogg Opus or WMA must not pay for loading and relocating
# its libraries and their dependencies. Fails when one of the given ELF files
# (-DFILES=a;b) names an FFmpeg library among the libraries it needs.
foreach(file IN LISTS FILES)
  execute_process(COMMAND readelf -d ${file} OUTPUT_VARIABLE dynamic RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "readelf failed on ${file}")
  endif()
  string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[(libav[a-z]*|libsw[a-z]*)\\.so[^]]*\\]" ffmpeg "${dynamic}")
  if(ffmpeg)
    message(FATAL_ERROR "${file} needs FFmpeg at start-up: ${ffmpeg}")
  endif()
  string(REGEX MATCHALL "\\(NEEDED\\)" needed "${dynamic}")
  if(NOT needed)
    message(FATAL_ERROR "${file} shows no needed libraries: not a dynamic ELF file?")
  endif()
endforeach()
