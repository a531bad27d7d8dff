#include "source/media/media_stream.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "source/media/ffmpeg_library.h"
#include "source/pcm_format.h"

namespace tavrik::source {
namespace {

constexpr int kIoBufferBytes = 32768;
// Damaged packets are skipped; this many in a row end the stream.
constexpr int kMaxBadPacketsInARow = 64;
// After a seek, frames are decoded until one carries a timestamp.
constexpr int kMaxFramesToFindATimestamp = 16;
// Forward jumps shorter than this are decoded through rather than sought.
constexpr uint64_t kSkipRatherThanSeekSeconds = 2;

// What FFmpeg's I/O callbacks read through, and whether a read failed
// before the end of the data: the demuxer then believes the file ends there.
// That state is finished, inside a seek too: FFmpeg's FLAC parser, searching
// for a seek point, reads from a null buffer when data comes again after the
// end it was shown. So after a failure every read gives the end and every
// seek fails, without reaching the file, and the stream is opened afresh.
struct ThroughReader {
  Container* container = nullptr;
  bool readFailed = false;
};

int ReadThroughContainer(void* opaque, uint8_t* buffer, int byteCount) {
  auto& reader = *static_cast<ThroughReader*>(opaque);
  Container& container = *reader.container;
  if (byteCount <= 0) return 0;
  if (reader.readFailed) return AVERROR_EOF;
  const uint32_t got = container.ReadData(buffer, static_cast<uint32_t>(byteCount));
  if (got == 0 && container.DataPos < container.DataSize) reader.readFailed = true;
  return got == 0 ? AVERROR_EOF : static_cast<int>(got);
}

int64_t SeekThroughContainer(void* opaque, int64_t offset, int whence) {
  auto& reader = *static_cast<ThroughReader*>(opaque);
  auto& container = *reader.container;
  if ((whence & AVSEEK_SIZE) != 0) return container.DataSize;
  if (reader.readFailed) return -1;
  const std::optional<int64_t> found = container.SeekTarget(offset, whence & ~AVSEEK_FORCE);
  if (!found) return -1;
  const int64_t target = *found;
  if (target < 0 || target > int64_t{container.DataSize}) return -1;
  if (container.PositionData(static_cast<uint32_t>(target)) < 0) return -1;
  return container.DataPos;
}

}  // namespace

struct MediaStream::Libraries {
  explicit Libraries(const FfmpegFunctions& functions) : Ff(functions) {}

  const FfmpegFunctions& Ff;
  AVFormatContext* Format = nullptr;
  AVIOContext* Io = nullptr;
  ThroughReader Through;  // the opaque of Io
  AVCodecContext* Codec = nullptr;
  SwrContext* Resampler = nullptr;
  AVPacket* Packet = nullptr;
  AVFrame* Frame = nullptr;
  int StreamIndex = -1;
  AVRational TimeBase{0, 1};
  // What the container says of its length; kept from the first open only.
  uint64_t DurationFrames = 0;
  // The timestamp of the first frame decoded after opening: frame 0.
  int64_t StartPts = AV_NOPTS_VALUE;
  bool InputEnded = false;
  // What the resampler was set up for.
  int ResamplerFormat = -1;
  AVChannelLayout ResamplerLayout{};
  int ResamplerRate = 0;
  // Converted frames not yet delivered; the first of them is Position.
  std::vector<int16_t> Pending;
  size_t PendingOffset = 0;  // samples already delivered from Pending

  ~Libraries() {
    Ff.av_frame_free(&Frame);
    Ff.av_packet_free(&Packet);
    Ff.swr_free(&Resampler);
    Ff.av_channel_layout_uninit(&ResamplerLayout);
    Ff.avcodec_free_context(&Codec);
    Ff.avformat_close_input(&Format);
    if (Io != nullptr) {
      Ff.av_freep(&Io->buffer);
      Ff.avio_context_free(&Io);
    }
  }

  size_t PendingSamples() const { return Pending.size() - PendingOffset; }

  // Decodes the next frame of the stream into Frame. False at the end.
  bool DecodeFrame() {
    int badPackets = 0;
    for (;;) {
      const int received = Ff.avcodec_receive_frame(Codec, Frame);
      if (received == 0) return true;
      if (received != AVERROR(EAGAIN)) return false;
      if (InputEnded) return false;
      if (Ff.av_read_frame(Format, Packet) < 0) {
        // Drain what the decoder still holds.
        InputEnded = true;
        Ff.avcodec_send_packet(Codec, nullptr);
        continue;
      }
      if (Packet->stream_index != StreamIndex) {
        Ff.av_packet_unref(Packet);
        continue;
      }
      const int sent = Ff.avcodec_send_packet(Codec, Packet);
      Ff.av_packet_unref(Packet);
      if (sent < 0 && sent != AVERROR(EAGAIN) && ++badPackets >= kMaxBadPacketsInARow) return false;
      if (sent >= 0) badPackets = 0;
    }
  }

  // Converts Frame into Pending (replacing it). False when the resampler
  // cannot take the frame.
  bool ConvertFrame(uint32_t outChannels, uint32_t outRate) {
    AVChannelLayout inLayout{};
    if (Frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || Frame->ch_layout.nb_channels <= 0) {
      // Without a known order, the usual layout for the count.
      Ff.av_channel_layout_default(&inLayout, std::max(Frame->ch_layout.nb_channels, Codec->ch_layout.nb_channels));
    } else if (Ff.av_channel_layout_copy(&inLayout, &Frame->ch_layout) < 0) {
      return false;
    }
    const bool sameInput = Resampler != nullptr && ResamplerFormat == Frame->format &&
                           ResamplerRate == Frame->sample_rate &&
                           Ff.av_channel_layout_compare(&ResamplerLayout, &inLayout) == 0;
    if (!sameInput) {
      Ff.swr_free(&Resampler);
      AVChannelLayout outLayout{};
      Ff.av_channel_layout_default(&outLayout, static_cast<int>(outChannels));
      const int made = Ff.swr_alloc_set_opts2(&Resampler, &outLayout, AV_SAMPLE_FMT_S16, static_cast<int>(outRate),
                                           &inLayout, static_cast<AVSampleFormat>(Frame->format),
                                           Frame->sample_rate, 0, nullptr);
      Ff.av_channel_layout_uninit(&outLayout);
      if (made < 0 || Ff.swr_init(Resampler) < 0) {
        Ff.swr_free(&Resampler);
        Ff.av_channel_layout_uninit(&inLayout);
        return false;
      }
      ResamplerFormat = Frame->format;
      ResamplerRate = Frame->sample_rate;
      Ff.av_channel_layout_uninit(&ResamplerLayout);
      Ff.av_channel_layout_copy(&ResamplerLayout, &inLayout);
    }
    Ff.av_channel_layout_uninit(&inLayout);
    const int capacity = Ff.swr_get_out_samples(Resampler, Frame->nb_samples);
    if (capacity < 0) return false;
    Pending.resize(size_t(capacity) * outChannels);
    auto* out = reinterpret_cast<uint8_t*>(Pending.data());
    const int converted =
        Ff.swr_convert(Resampler, &out, capacity, const_cast<const uint8_t**>(Frame->extended_data), Frame->nb_samples);
    if (converted < 0) return false;
    Pending.resize(size_t(converted) * outChannels);
    PendingOffset = 0;
    return true;
  }

  // The frame index of the decoded Frame, from its timestamp; -1 without one.
  int64_t FrameIndexOf(uint32_t rate) const {
    // Only a timestamp from the demuxer will do: a guessed one can be off.
    if (Frame->pts == AV_NOPTS_VALUE || StartPts == AV_NOPTS_VALUE) return -1;
    return Ff.av_rescale_q(Frame->pts - StartPts, TimeBase, AVRational{1, static_cast<int>(rate)});
  }
};

MediaStream::MediaStream() = default;

MediaStream::~MediaStream() = default;

bool MediaStream::IsOpen() const { return Av != nullptr; }

bool MediaStream::OpenFile(const char* fileName) {
  if (fileName == nullptr) return false;
  FileName = fileName;
  Through = nullptr;
  DemuxerName = nullptr;
  return OpenFirst();
}

bool MediaStream::OpenThrough(Container& container, const char* demuxerName) {
  Through = &container;
  DemuxerName = demuxerName;
  return OpenFirst();
}

// The length is read without the lock that reopens run under (the sample
// store reports it): only the first open sets it.
bool MediaStream::OpenFirst() {
  if (!Open()) return false;
  DurationFrames = Av->DurationFrames;
  return true;
}

void MediaStream::CloseLibraries() { Av.reset(); }

bool MediaStream::Open() {
  CloseLibraries();
  // Without FFmpeg on the system, no stream opens.
  const FfmpegFunctions* functions = FfmpegOfTheProcess();
  if (functions == nullptr) return false;
  const FfmpegFunctions& ff = *functions;
  auto av = std::make_unique<Libraries>(ff);
  std::string url;
  const AVInputFormat* demuxer = nullptr;
  AVDictionary* options = nullptr;
  if (Through != nullptr) {
    av->Format = ff.avformat_alloc_context();
    auto* buffer = static_cast<uint8_t*>(ff.av_malloc(kIoBufferBytes));
    if (av->Format == nullptr || buffer == nullptr) {
      ff.av_free(buffer);
      return false;
    }
    av->Through.container = Through;
    av->Io = ff.avio_alloc_context(buffer, kIoBufferBytes, 0, &av->Through, ReadThroughContainer, nullptr,
                                SeekThroughContainer);
    if (av->Io == nullptr) {
      ff.av_free(buffer);
      return false;
    }
    av->Format->pb = av->Io;
    Through->PositionData(0);
    demuxer = ff.av_find_input_format(DemuxerName);
  } else {
    // "file:" keeps a name such as "http://host/x.wma" or "a:b.wma" a file
    // name; the whitelist keeps playlists from reaching other protocols.
    url = "file:" + FileName;
    ff.av_dict_set(&options, "protocol_whitelist", "file", 0);
  }
  const int opened = ff.avformat_open_input(&av->Format, url.c_str(), demuxer, &options);
  ff.av_dict_free(&options);
  if (opened < 0) return false;  // FFmpeg has freed Format

  // Some demuxers (raw FLAC among them) leave the rate and channels to be
  // found from the first packets.
  bool described = false;
  for (unsigned i = 0; i < av->Format->nb_streams; ++i) {
    const AVCodecParameters* parameters = av->Format->streams[i]->codecpar;
    described |= parameters->codec_type == AVMEDIA_TYPE_AUDIO && parameters->sample_rate > 0 &&
                 parameters->ch_layout.nb_channels > 0;
  }
  if (!described && ff.avformat_find_stream_info(av->Format, nullptr) < 0) return false;

  const AVCodec* codec = nullptr;
  av->StreamIndex = ff.av_find_best_stream(av->Format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
  if (av->StreamIndex < 0 || codec == nullptr) return false;
  AVStream* stream = av->Format->streams[av->StreamIndex];
  av->TimeBase = stream->time_base;
  av->Codec = ff.avcodec_alloc_context3(codec);
  if (av->Codec == nullptr || ff.avcodec_parameters_to_context(av->Codec, stream->codecpar) < 0) return false;
  // Lets the decoder keep frame timestamps right where it trims samples
  // (Opus pre-skip), which exact seeking relies on.
  av->Codec->pkt_timebase = stream->time_base;
  if (ff.avcodec_open2(av->Codec, codec, nullptr) < 0) return false;
  const int rate = av->Codec->sample_rate;
  const int channels = av->Codec->ch_layout.nb_channels;
  if (rate <= 0 || uint32_t(rate) > kMaxSamplesPerSec || channels <= 0) return false;
  av->Packet = ff.av_packet_alloc();
  av->Frame = ff.av_frame_alloc();
  if (av->Packet == nullptr || av->Frame == nullptr) return false;

  SamplesPerSec = static_cast<uint32_t>(rate);
  DeliveredChannels = channels == 1 ? 1 : 2;
  // The first frame fixes the timestamp of frame 0 and shows that the
  // stream decodes at all.
  if (!av->DecodeFrame()) return false;
  av->StartPts = av->Frame->best_effort_timestamp != AV_NOPTS_VALUE ? av->Frame->best_effort_timestamp
                                                                    : av->Frame->pts;
  // The samples a decoder trims at the start (Opus pre-skip) are in the
  // stream's duration but never delivered.
  const AVRational frameTime{1, rate};
  int64_t frames = 0;
  if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
    frames = ff.av_rescale_q(stream->duration, stream->time_base, frameTime) - stream->codecpar->initial_padding;
  } else if (av->Format->duration != AV_NOPTS_VALUE && av->Format->duration > 0) {
    frames = ff.av_rescale_q(av->Format->duration, AV_TIME_BASE_Q, frameTime);
  }
  av->DurationFrames = static_cast<uint64_t>(std::max<int64_t>(frames, 0));
  if (!av->ConvertFrame(DeliveredChannels, SamplesPerSec) || av->Through.readFailed) return false;
  ff.av_frame_unref(av->Frame);
  Av = std::move(av);
  Position = 0;
  return true;
}

bool MediaStream::Reopen() {
  const uint32_t channels = DeliveredChannels, rate = SamplesPerSec;
  // The layout stays what the sound was loaded with, whatever happens.
  if (!Open() || DeliveredChannels != channels || SamplesPerSec != rate) {
    CloseLibraries();
    DeliveredChannels = channels, SamplesPerSec = rate;
    return false;
  }
  return true;
}

uint32_t MediaStream::Read(int16_t* out, uint32_t frameCount) {
  if (Av == nullptr) return 0;
  const FfmpegFunctions& ff = Av->Ff;
  uint32_t delivered = 0;
  while (delivered < frameCount) {
    if (Av->PendingSamples() == 0) {
      if (!Av->DecodeFrame()) break;
      const bool converted = Av->ConvertFrame(DeliveredChannels, SamplesPerSec);
      ff.av_frame_unref(Av->Frame);
      if (!converted) break;
      continue;
    }
    const uint32_t frames =
        static_cast<uint32_t>(std::min<size_t>(frameCount - delivered, Av->PendingSamples() / DeliveredChannels));
    const size_t samples = size_t{frames} * DeliveredChannels;
    std::memcpy(out + size_t{delivered} * DeliveredChannels, Av->Pending.data() + Av->PendingOffset, samples * 2);
    Av->PendingOffset += samples;
    delivered += frames;
  }
  Position += delivered;
  // What was decoded before a failed read is sound; the FFmpeg state after it
  // is not. It goes, and the next positioned read opens the stream afresh.
  if (Av->Through.readFailed) CloseLibraries();
  return delivered;
}

bool MediaStream::SkipTo(uint64_t frame) {
  int16_t discard[2 * 1024];
  while (Position < frame) {
    const uint32_t step = static_cast<uint32_t>(std::min<uint64_t>(frame - Position, 1024));
    if (Read(discard, step) != step) return false;
  }
  return true;
}

// Seeks the demuxer to a point before the frame (by the codec's pre-roll,
// which a decoder needs to settle), then decodes up to it. False when the
// stream gives no timestamps to land by; the caller then decodes from the
// start instead.
bool MediaStream::SeekWithDemuxer(uint64_t frame) {
  const FfmpegFunctions& ff = Av->Ff;
  const AVStream* stream = Av->Format->streams[Av->StreamIndex];
  // A quarter second more, for the frames without a timestamp of their own
  // that may follow the landing point.
  const uint64_t preroll = static_cast<uint64_t>(std::max(stream->codecpar->seek_preroll, 0)) + SamplesPerSec / 4;
  const uint64_t landing = frame > preroll ? frame - preroll : 0;
  const int64_t timestamp =
      Av->StartPts + ff.av_rescale_q(static_cast<int64_t>(landing), AVRational{1, static_cast<int>(SamplesPerSec)},
                                  Av->TimeBase);
  if (ff.av_seek_frame(Av->Format, Av->StreamIndex, timestamp, AVSEEK_FLAG_BACKWARD) < 0) return false;
  ff.avcodec_flush_buffers(Av->Codec);
  Av->InputEnded = false;
  Av->Pending.clear();
  Av->PendingOffset = 0;
  int64_t index = -1;
  for (int frames = 0; index < 0 && frames < kMaxFramesToFindATimestamp; ++frames) {
    ff.av_frame_unref(Av->Frame);
    if (!Av->DecodeFrame()) return false;
    index = Av->FrameIndexOf(SamplesPerSec);
  }
  const bool converted = Av->ConvertFrame(DeliveredChannels, SamplesPerSec);
  ff.av_frame_unref(Av->Frame);
  // Landing after the frame asked for would lose it.
  if (index < 0 || uint64_t(index) > frame || !converted || Av->Through.readFailed) return false;
  Position = static_cast<uint64_t>(index);
  return SkipTo(frame);
}

bool MediaStream::SeekToFrame(uint64_t frame) {
  if (Av != nullptr && frame == Position) return true;
  if (Av != nullptr && frame > Position && frame - Position < kSkipRatherThanSeekSeconds * SamplesPerSec) {
    return SkipTo(frame);
  }
  if (Av != nullptr && frame > 0 && SeekWithDemuxer(frame)) return true;
  return Reopen() && SkipTo(frame);
}

}  // namespace tavrik::source
