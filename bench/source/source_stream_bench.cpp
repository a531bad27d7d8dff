// CPU seconds per minute of audio when a sound is streamed the way the update
// thread streams it: the file opened in file mode through OpenSound and read
// with ReadStereo in 200 ms pieces (8820 frames at 44.1 kHz) to the end. Beside
// it in the same run, each format's reference decode:
//   - Ogg Vorbis: oggdec-style sequential decoding with libvorbisfile
//     (ov_fopen, ov_read of 16-bit little-endian samples to the end);
//   - WMA: FFmpeg's own decode (libavformat demuxing, libavcodec decoding, one
//     thread, to the end, in the codec's native sample format).
// Every iteration opens the file anew, as a new voice on a streamed sound does.
//
// Inputs: 60 s of stereo 44.1 kHz pink noise, encoded with ffmpeg to Ogg Vorbis
// (-q:a 5) and WMA (wmav2, 128 kbit/s) in a temporary directory.
//
// Run: tavrik_source_bench --benchmark_enable_random_interleaving=true
//        --benchmark_repetitions=5
// (interleaving keeps a change in machine load from favouring one decoder);
// after the usual table the binary prints our time over the reference's.
#include <benchmark/benchmark.h>
#include <vorbis/vorbisfile.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "detection/format_detection.h"
#include "source/io_callbacks.h"
#include "source/sound_object.h"

namespace {

using namespace tavrik;

constexpr uint32_t kPieceFrames = 8820;  // 200 ms at 44.1 kHz
constexpr const char* kCounter = "cpu_s_per_audio_min";

struct Input {
  std::string format;  // "ogg" or "wma"
  std::string path;
  double minutes = 0;  // of audio, as our decoder reports the length
};

void SetMinutesCounter(benchmark::State& state, const Input* input) {
  state.counters[kCounter] =
      benchmark::Counter(input->minutes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_TavrikStream(benchmark::State& state, const Input* input) {
  std::vector<int16_t> piece(kPieceFrames * 2);
  uint32_t framesRead = 0;
  for (auto _ : state) {
    source::SoundObject sound;
    if (!source::OpenSound(sound, input->path.c_str(), 0, source::DefaultCallbacks())) {
      state.SkipWithError("OpenSound failed");
      return;
    }
    const uint32_t length = sound.GetLength();
    framesRead = 0;
    while (framesRead < length) {
      const uint32_t bytes = sound.ReadStereo(piece.data(), framesRead, std::min(kPieceFrames, length - framesRead));
      if (bytes == 0) break;
      framesRead += bytes / 4;
      benchmark::DoNotOptimize(piece.data());
    }
  }
  state.counters["frames"] = framesRead;
  SetMinutesCounter(state, input);
}

void BM_Vorbisfile(benchmark::State& state, const Input* input) {
  // oggdec's buffer size.
  std::vector<char> buffer(4096);
  int64_t framesRead = 0;
  for (auto _ : state) {
    OggVorbis_File file;
    if (ov_fopen(input->path.c_str(), &file) != 0) {
      state.SkipWithError("ov_fopen failed");
      return;
    }
    const int channels = ov_info(&file, -1)->channels;
    int64_t bytesRead = 0;
    int section = 0;
    for (;;) {
      const long bytes = ov_read(&file, buffer.data(), static_cast<int>(buffer.size()), 0, 2, 1, &section);
      if (bytes == OV_HOLE) continue;
      if (bytes <= 0) break;
      bytesRead += bytes;
      benchmark::DoNotOptimize(buffer.data());
    }
    framesRead = bytesRead / (2 * channels);
    ov_clear(&file);
  }
  state.counters["frames"] = static_cast<double>(framesRead);
  SetMinutesCounter(state, input);
}

void BM_FfmpegDecode(benchmark::State& state, const Input* input) {
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  int64_t framesRead = 0;
  for (auto _ : state) {
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, input->path.c_str(), nullptr, nullptr) != 0 ||
        avformat_find_stream_info(format, nullptr) < 0) {
      avformat_close_input(&format);
      state.SkipWithError("libavformat could not open the file");
      break;
    }
    const AVCodec* codec = nullptr;
    const int streamIndex = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    AVCodecContext* context = streamIndex < 0 ? nullptr : avcodec_alloc_context3(codec);
    if (context == nullptr || avcodec_parameters_to_context(context, format->streams[streamIndex]->codecpar) < 0 ||
        (context->thread_count = 1, avcodec_open2(context, codec, nullptr)) != 0) {
      avcodec_free_context(&context);
      avformat_close_input(&format);
      state.SkipWithError("libavcodec could not open the stream");
      break;
    }
    framesRead = 0;
    const auto drain = [&] {
      while (avcodec_receive_frame(context, frame) == 0) {
        framesRead += frame->nb_samples;
        benchmark::DoNotOptimize(frame->data[0]);
      }
    };
    while (av_read_frame(format, packet) == 0) {
      if (packet->stream_index == streamIndex && avcodec_send_packet(context, packet) == 0) drain();
      av_packet_unref(packet);
    }
    avcodec_send_packet(context, nullptr);
    drain();
    avcodec_free_context(&context);
    avformat_close_input(&format);
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  state.counters["frames"] = static_cast<double>(framesRead);
  SetMinutesCounter(state, input);
}

// 60 s of stereo pink noise at 44.1 kHz, encoded to the benchmark's formats.
std::vector<Input> MakeInputs(const std::filesystem::path& directory) {
  const std::string wav = (directory / "noise.wav").string();
  const std::string synth = "sox -n -r 44100 -c 2 -b 16 '" + wav + "' synth 60 pinknoise vol 0.5 2>/dev/null";
  if (std::system(synth.c_str()) != 0) return {};
  const std::pair<const char*, const char*> encodings[] = {
      {"ogg", "-c:a libvorbis -q:a 5"},
      {"wma", "-c:a wmav2 -b:a 128k"},
  };
  std::vector<Input> inputs;
  for (const auto& [format, options] : encodings) {
    const std::string path = (directory / (std::string("noise.") + format)).string();
    const std::string encode = "ffmpeg -nostdin -loglevel error -y -i '" + wav + "' " + options + " '" + path + "'";
    if (std::system(encode.c_str()) != 0) continue;
    source::SoundObject sound;
    if (!source::OpenSound(sound, path.c_str(), 0, source::DefaultCallbacks())) continue;
    inputs.push_back({format, path, sound.GetLength() / static_cast<double>(sound.GetFormat()->nSamplesPerSec) / 60.0});
  }
  return inputs;
}

// Prints ours over the reference decode per format from the collected runs.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration && run.aggregate_name != "median") continue;
      const auto counter = run.counters.find(kCounter);
      if (counter == run.counters.end()) continue;
      const std::string name = run.run_name.function_name;
      const size_t slash = name.find('/');
      seconds_[name.substr(slash + 1)][name.substr(0, slash)] = counter->second.value;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nCPU seconds per minute of audio (median where repeated), ours / reference:\n");
    for (const auto& [format, decoders] : seconds_) {
      double ours = 0;
      double reference = 0;
      std::string referenceName;
      for (const auto& [decoder, seconds] : decoders) {
        if (decoder == "BM_TavrikStream") {
          ours = seconds;
        } else {
          reference = seconds;
          referenceName = decoder;
        }
      }
      std::printf("%-4s tavrik %.4f  %s %.4f  ratio %.2f\n", format.c_str(), ours, referenceName.c_str(), reference,
                  reference > 0 ? ours / reference : 0.0);
    }
  }

 private:
  std::map<std::string, std::map<std::string, double>> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  source::InstallDefaultCallbacks();

  std::string pattern = (std::filesystem::temp_directory_path() / "tavrik-source-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    std::fprintf(stderr, "could not make a temporary directory\n");
    return 1;
  }
  const std::filesystem::path temporary = pattern;
  const std::vector<Input> inputs = MakeInputs(temporary);
  if (inputs.size() != 2) std::fprintf(stderr, "could not make every input (sox and ffmpeg with libvorbis)\n");

  for (const Input& input : inputs) {
    benchmark::RegisterBenchmark(("BM_TavrikStream/" + input.format).c_str(), BM_TavrikStream, &input)
        ->Unit(benchmark::kMillisecond);
    if (input.format == "ogg") {
      benchmark::RegisterBenchmark(("BM_Vorbisfile/" + input.format).c_str(), BM_Vorbisfile, &input)
          ->Unit(benchmark::kMillisecond);
    } else {
      benchmark::RegisterBenchmark(("BM_FfmpegDecode/" + input.format).c_str(), BM_FfmpegDecode, &input)
          ->Unit(benchmark::kMillisecond);
    }
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::filesystem::remove_all(temporary);
  return 0;
}
