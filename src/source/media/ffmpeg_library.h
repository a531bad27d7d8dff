// FFmpeg, loaded at run time on the first use of a media stream rather than
// linked: its libraries bring in some hundred more shared objects whose
// loading and relocation would otherwise be paid by every process that uses
// the library, most of which never decode a FLAC, Ogg Opus or WMA file.
// Every FFmpeg function the media stream calls goes through one table,
// typed from FFmpeg's own declarations, so a changed signature is a compile
// error here rather than a crash at run time.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
}

#include <memory>

namespace tavrik::source {

// X(library, function): the library whose handle the function is resolved
// from, one of avutil, swresample, avcodec, avformat.
#define TAVRIK_FFMPEG_FUNCTIONS(X)           \
  X(avutil, av_channel_layout_compare)       \
  X(avutil, av_channel_layout_copy)          \
  X(avutil, av_channel_layout_default)       \
  X(avutil, av_channel_layout_uninit)        \
  X(avutil, av_dict_free)                    \
  X(avutil, av_dict_set)                     \
  X(avutil, av_frame_alloc)                  \
  X(avutil, av_frame_free)                   \
  X(avutil, av_frame_unref)                  \
  X(avutil, av_free)                         \
  X(avutil, av_log_set_level)                \
  X(avutil, av_freep)                        \
  X(avutil, av_malloc)                       \
  X(avutil, av_rescale_q)                    \
  X(swresample, swr_alloc_set_opts2)         \
  X(swresample, swr_convert)                 \
  X(swresample, swr_free)                    \
  X(swresample, swr_get_out_samples)         \
  X(swresample, swr_init)                    \
  X(avcodec, av_packet_alloc)                \
  X(avcodec, av_packet_free)                 \
  X(avcodec, av_packet_unref)                \
  X(avcodec, avcodec_alloc_context3)         \
  X(avcodec, avcodec_flush_buffers)          \
  X(avcodec, avcodec_free_context)           \
  X(avcodec, avcodec_open2)                  \
  X(avcodec, avcodec_parameters_to_context)  \
  X(avcodec, avcodec_receive_frame)          \
  X(avcodec, avcodec_send_packet)            \
  X(avformat, av_find_best_stream)           \
  X(avformat, av_find_input_format)          \
  X(avformat, av_read_frame)                 \
  X(avformat, av_seek_frame)                 \
  X(avformat, avformat_alloc_context)        \
  X(avformat, avformat_close_input)          \
  X(avformat, avformat_find_stream_info)     \
  X(avformat, avformat_open_input)           \
  X(avformat, avio_alloc_context)            \
  X(avformat, avio_context_free)

struct FfmpegFunctions {
#define TAVRIK_FFMPEG_FUNCTION_POINTER(library, function) decltype(&::function) function = nullptr;
  TAVRIK_FFMPEG_FUNCTIONS(TAVRIK_FFMPEG_FUNCTION_POINTER)
#undef TAVRIK_FFMPEG_FUNCTION_POINTER
};

// The file names the dynamic linker knows FFmpeg's libraries by. Each names
// an ABI: the major versions are those of the headers we compile against.
struct FfmpegSonames {
  const char* avutil;
  const char* swresample;
  const char* avcodec;
  const char* avformat;
};
FfmpegSonames FfmpegSonamesOfTheHeaders();

// The four libraries, open, with every function of the table resolved.
// They stay loaded as long as this object lives.
class FfmpegLibrary {
 public:
  // Null, with nothing left open, when a library cannot be loaded or lacks
  // one of the functions.
  static std::unique_ptr<FfmpegLibrary> Load(const FfmpegSonames& sonames);
  ~FfmpegLibrary();
  FfmpegLibrary(const FfmpegLibrary&) = delete;
  FfmpegLibrary& operator=(const FfmpegLibrary&) = delete;

  const FfmpegFunctions& Functions() const { return Table; }

 private:
  FfmpegLibrary() = default;
  void* Handles[4] = {};
  FfmpegFunctions Table;
};

// The process's FFmpeg: loaded by the first caller, from any thread, and kept
// until the process ends. Null when it is not installed (or unavailable for
// tests); a media stream then fails to open like a file it cannot read.
const FfmpegFunctions* FfmpegOfTheProcess();

// Makes FfmpegOfTheProcess() answer null while set, as if the libraries were missing.
void SetFfmpegUnavailableForTests(bool unavailable);

}  // namespace tavrik::source
