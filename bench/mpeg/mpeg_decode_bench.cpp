// CPU seconds per minute of audio for three MP3 decoders on the same streams
// in the same run: ours (the full MpegDecoder read path, and the Layer III
// core fed frame by frame), libmpg123 and FFmpeg's float decoder ("mp3float").
// All decode from memory on one thread and produce every sample.
//
// Streams: the benchmark streams of the shared vectors; made with sox and lame
// in a temporary directory when both are installed, a 5-minute 128 kbit/s
// joint-stereo 44.1 kHz music-like stream (pass --lame_stream=PATH to use an
// existing one instead) and 60 s pink-noise streams at 128 and 320 kbit/s,
// joint and plain stereo, and MPEG-2 22.05 kHz at 64 kbit/s.
//
// Run: tavrik_mpeg_bench --benchmark_repetitions=9
//        --benchmark_enable_random_interleaving=true
//        --benchmark_report_aggregates_only=true
// (interleaving keeps a change in machine load from favouring one decoder);
// after the usual table the binary prints our time as a fraction of
// libmpg123's for every stream.
#include <benchmark/benchmark.h>
#include <mpg123.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "mpeg/frame_header.h"
#include "mpeg/layer3_decoder.h"
#include "mpeg/mpeg_decoder.h"
#include "mpeg/mpeg_stream.h"
#include "mpeg/stream_info.h"
#include "mpeg/synthesis.h"
#include "source/io_callbacks.h"
#include "source/pcm_format.h"
#include "source/source_reader.h"

namespace {

using namespace tavrik;

struct Stream {
  std::string name;
  std::string path;
  std::vector<uint8_t> bytes;
  double minutes = 0;  // of audio
};

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Frames of a raw stream from its first sync: the walk the core benchmark uses.
struct FrameList {
  mpeg::StreamInfo info;
  std::vector<size_t> offsets;
  bool valid = false;
};

FrameList ListFrames(const std::vector<uint8_t>& bytes) {
  FrameList list;
  size_t start = 0;
  // Skip an ID3v2 tag, then find the first sync.
  if (bytes.size() > 10 && std::memcmp(bytes.data(), "ID3", 3) == 0) {
    start = 10 + ((bytes[6] & 0x7F) << 21 | (bytes[7] & 0x7F) << 14 | (bytes[8] & 0x7F) << 7 | (bytes[9] & 0x7F));
  }
  while (start + 1 < bytes.size() && !(bytes[start] == 0xFF && (bytes[start + 1] >> 4) >= 0xE)) ++start;
  if (bytes.size() < start + mpeg::kStreamInfoPeekBytes) return list;
  const auto info = mpeg::GetStreamInfo(std::span(bytes).subspan(start));
  if (!info) return list;
  list.info = *info;
  for (size_t position = start; position + 4 <= bytes.size();) {
    const auto frame = mpeg::GetFrameInfo(std::span(bytes).subspan(position), info->SampleRate);
    if (!frame || position + frame->FrameSize > bytes.size()) break;
    list.offsets.push_back(position);
    position += frame->FrameSize;
  }
  list.valid = true;
  return list;
}

void BM_TavrikReadStereo(benchmark::State& state, const Stream* stream) {
  source::InstallDefaultCallbacks();
  // Memory mode: the reader holds the whole file, as a loaded sample does.
  source::SourceReader reader(stream->path.c_str(), 1, source::DefaultCallbacks());
  mpeg::MpegStream container(reader);
  source::PcmFormat format{};
  bool success = false;
  mpeg::MpegDecoder decoder(format, success, container);
  if (!success) {
    state.SkipWithError("MpegDecoder failed to open the stream");
    return;
  }
  const uint32_t length = decoder.GetLength();
  std::vector<int16_t> pcm(1152 * 8 * 2);
  const uint32_t chunkFrames = 1152 * 8;
  for (auto _ : state) {
    for (uint32_t position = 0; position < length; position += chunkFrames) {
      const uint32_t bytes = decoder.ReadStereo(pcm.data(), position, std::min(chunkFrames, length - position));
      if (bytes == 0) break;
    }
    benchmark::DoNotOptimize(pcm.data());
  }
  state.counters["cpu_s_per_audio_min"] =
      benchmark::Counter(stream->minutes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_TavrikLayer3Core(benchmark::State& state, const Stream* stream) {
  const FrameList frames = ListFrames(stream->bytes);
  if (!frames.valid || frames.info.Header.Layer != 3) {
    state.SkipWithError("not a Layer III stream");
    return;
  }
  auto synthesis = std::make_unique<mpeg::Synthesis>();
  auto decoder = std::make_unique<mpeg::Layer3Decoder>();
  std::vector<int16_t> pcm(frames.info.OutputBytes / 2);
  for (auto _ : state) {
    decoder->SetUpStream(frames.info, *synthesis);
    for (size_t offset : frames.offsets) {
      const auto frame = mpeg::GetFrameInfo(std::span(stream->bytes).subspan(offset), frames.info.SampleRate);
      mpeg::DecodeJob job;
      job.header = frame->Header;
      job.bitrate = frame->Bitrate;
      job.frameSizeInBytes = frame->FrameSize;
      job.frameBytes = stream->bytes.data() + offset;
      job.bytesAvailable = static_cast<uint32_t>(stream->bytes.size() - offset);
      job.pcm = pcm.data();
      job.outputBytesPerFrame = frames.info.OutputBytes;
      decoder->DecodeFrame(job, *synthesis);
      benchmark::DoNotOptimize(pcm.data());
    }
  }
  state.counters["cpu_s_per_audio_min"] =
      benchmark::Counter(stream->minutes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Mpg123(benchmark::State& state, const Stream* stream) {
  mpg123_init();
  int error = 0;
  mpg123_handle* handle = mpg123_new(nullptr, &error);
  // Same output as ours: 16-bit samples, no resampling, no gapless trimming.
  mpg123_param(handle, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0.0);
  mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
  std::vector<unsigned char> out(1 << 16);
  for (auto _ : state) {
    mpg123_open_feed(handle);
    size_t done = 0;
    int result = mpg123_decode(handle, stream->bytes.data(), stream->bytes.size(), out.data(), out.size(), &done);
    while (result != MPG123_ERR && result != MPG123_NEED_MORE) {
      result = mpg123_decode(handle, nullptr, 0, out.data(), out.size(), &done);
      benchmark::DoNotOptimize(out.data());
    }
    mpg123_close(handle);
  }
  // The optimised code path mpg123 picked for this machine.
  const char* decoderName = mpg123_current_decoder(handle);
  state.SetLabel(decoderName ? decoderName : "");
  mpg123_delete(handle);
  state.counters["cpu_s_per_audio_min"] =
      benchmark::Counter(stream->minutes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_FfmpegMp3Float(benchmark::State& state, const Stream* stream) {
  const AVCodec* codec = avcodec_find_decoder_by_name("mp3float");
  if (codec == nullptr) {
    state.SkipWithError("FFmpeg has no mp3float decoder");
    return;
  }
  // Whole frames as packets, cut by our own frame walk so that parsing costs
  // the same for every decoder.
  const FrameList frames = ListFrames(stream->bytes);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  for (auto _ : state) {
    AVCodecContext* context = avcodec_alloc_context3(codec);
    context->thread_count = 1;
    avcodec_open2(context, codec, nullptr);
    for (size_t i = 0; i < frames.offsets.size(); ++i) {
      const size_t end = i + 1 < frames.offsets.size() ? frames.offsets[i + 1] : stream->bytes.size();
      packet->data = const_cast<uint8_t*>(stream->bytes.data() + frames.offsets[i]);
      packet->size = static_cast<int>(end - frames.offsets[i]);
      if (avcodec_send_packet(context, packet) == 0) {
        while (avcodec_receive_frame(context, frame) == 0) benchmark::DoNotOptimize(frame->data[0]);
      }
    }
    avcodec_free_context(&context);
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  state.counters["cpu_s_per_audio_min"] =
      benchmark::Counter(stream->minutes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// A 5-minute 128 kbit/s joint-stereo 44.1 kHz MP3 of a changing, music-like
// signal: chords of swept tones with pink noise, panned apart.
std::string MakeLameStream(const std::filesystem::path& directory) {
  const std::filesystem::path wav = directory / "music.wav";
  const std::filesystem::path mp3 = directory / "lame-128k-joint-300s.mp3";
  const std::string synth = "sox -n -r 44100 -c 2 -b 16 '" + wav.string() +
                            "' synth 300 sine 110-880 sine 220-660 pinknoise remix 1,3 2,3 "
                            "tremolo 3 40 gain -6 2>/dev/null";
  const std::string encode = "lame --quiet -b 128 -m j '" + wav.string() + "' '" + mp3.string() + "'";
  if (std::system(synth.c_str()) != 0 || std::system(encode.c_str()) != 0) return {};
  std::filesystem::remove(wav);
  return mp3.string();
}

// Dense full-band streams, the hardest case for a decoder: every line up to
// the encoder's low-pass carries bits. 60 s of stereo pink noise encoded by
// lame at two rates in joint and plain stereo, and an MPEG-2 stream at
// 22.05 kHz. Returns (name, path) of those made.
std::vector<std::pair<std::string, std::string>> MakeNoiseStreams(const std::filesystem::path& directory) {
  struct Encoding {
    const char* name;
    uint32_t sampleRateHz;
    const char* lameOptions;
  };
  const Encoding encodings[] = {
      {"pink_128k_joint_60s", 44100, "-b 128 -m j"}, {"pink_128k_stereo_60s", 44100, "-b 128 -m s"},
      {"pink_320k_joint_60s", 44100, "-b 320 -m j"}, {"pink_320k_stereo_60s", 44100, "-b 320 -m s"},
      {"pink_mpeg2_22k_64k_60s", 22050, "-b 64 -m j"},
  };
  std::vector<std::pair<std::string, std::string>> made;
  for (const Encoding& encoding : encodings) {
    const std::filesystem::path wav = directory / ("pink-" + std::to_string(encoding.sampleRateHz) + ".wav");
    if (!std::filesystem::exists(wav)) {
      const std::string synth = "sox -n -r " + std::to_string(encoding.sampleRateHz) + " -c 2 -b 16 '" +
                                wav.string() + "' synth 60 pinknoise 2>/dev/null";
      if (std::system(synth.c_str()) != 0) continue;
    }
    const std::filesystem::path mp3 = directory / (std::string(encoding.name) + ".mp3");
    const std::string encode =
        std::string("lame --quiet ") + encoding.lameOptions + " '" + wav.string() + "' '" + mp3.string() + "'";
    if (std::system(encode.c_str()) == 0) made.emplace_back(encoding.name, mp3.string());
  }
  return made;
}

// Prints ours over libmpg123 per stream from the collected runs.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration && run.aggregate_name != "median") continue;
      const auto counter = run.counters.find("cpu_s_per_audio_min");
      if (counter == run.counters.end()) continue;
      const std::string name = run.run_name.function_name;
      const size_t slash = name.find('/');
      seconds_[name.substr(slash + 1)][name.substr(0, slash)] = counter->second.value;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nCPU seconds per minute of audio (median where repeated), ours / libmpg123:\n");
    for (const auto& [stream, decoders] : seconds_) {
      const auto get = [&](const char* decoder) {
        const auto found = decoders.find(decoder);
        return found == decoders.end() ? 0.0 : found->second;
      };
      const double mpg123 = get("BM_Mpg123");
      std::printf("%-28s mpg123 %.4f  ffmpeg %.4f  tavrik-read %.4f (%.2f)  tavrik-core %.4f (%.2f)\n",
                  stream.c_str(), mpg123, get("BM_FfmpegMp3Float"), get("BM_TavrikReadStereo"),
                  mpg123 > 0 ? get("BM_TavrikReadStereo") / mpg123 : 0.0, get("BM_TavrikLayer3Core"),
                  mpg123 > 0 ? get("BM_TavrikLayer3Core") / mpg123 : 0.0);
    }
  }

 private:
  std::map<std::string, std::map<std::string, double>> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
  std::string lameStream;
  std::vector<char*> arguments;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--lame_stream=", 14) == 0) {
      lameStream = argv[i] + 14;
    } else {
      arguments.push_back(argv[i]);
    }
  }
  int argumentCount = static_cast<int>(arguments.size());
  benchmark::Initialize(&argumentCount, arguments.data());

  std::filesystem::path temporary;
  std::string pattern = (std::filesystem::temp_directory_path() / "tavrik-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) != nullptr) temporary = pattern;
  if (lameStream.empty() && !temporary.empty()) lameStream = MakeLameStream(temporary);

  std::vector<Stream> streams;
  if (!lameStream.empty()) streams.push_back({"lame_128k_joint_300s", lameStream, {}, 0});
  if (!temporary.empty()) {
    for (const auto& [name, path] : MakeNoiseStreams(temporary)) streams.push_back({name, path, {}, 0});
  }
  int exitCode = 0;
  const std::string benchDir = std::string(TAVRIK_MPEG_VECTORS) + "/bench/";
  if (std::filesystem::is_directory(benchDir)) {
    for (const char* name : {"MEANDR90", "MEANDR_PHASE0", "MEANDR_PHASE90", "MIPSTest", "noise_meandr"}) {
      streams.push_back({name, benchDir + name + ".mp3", {}, 0});
    }
  } else {
    std::fprintf(stderr,
                 "no MPEG bench streams at %s: put the public mpeg-vectors folder there or configure with "
                 "-DTAVRIK_MPEG_VECTORS=/path/to/mpeg-vectors; measuring the generated streams only\n",
                 benchDir.c_str());
    const char* ci = std::getenv("CI");
    if (ci != nullptr && std::string(ci) == "true") exitCode = 1;
  }
  for (Stream& stream : streams) {
    stream.bytes = ReadAll(stream.path);
    const FrameList frames = ListFrames(stream.bytes);
    if (!frames.valid) continue;
    stream.minutes = static_cast<double>(frames.offsets.size()) * mpeg::SamplesPerFrame(frames.info.Header) /
                     frames.info.SampleRate / 60.0;
  }
  for (const Stream& stream : streams) {
    if (stream.minutes <= 0) continue;
    benchmark::RegisterBenchmark(("BM_TavrikReadStereo/" + stream.name).c_str(), BM_TavrikReadStereo, &stream)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_TavrikLayer3Core/" + stream.name).c_str(), BM_TavrikLayer3Core, &stream)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_Mpg123/" + stream.name).c_str(), BM_Mpg123, &stream)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_FfmpegMp3Float/" + stream.name).c_str(), BM_FfmpegMp3Float, &stream)
        ->Unit(benchmark::kMillisecond);
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  if (!temporary.empty()) std::filesystem::remove_all(temporary);
  return exitCode;
}
