// tavrik-decode [--mono|--stereo] [--start FRAME] [--frames N] [--memory] INPUT OUTPUT.wav
//
// Opens INPUT as the library does (format detection over the default I/O
// callbacks; file mode unless --memory) and writes the frames asked for as a
// RIFF WAVE file at the sound's rate and sample width, reading through
// ReadMono/ReadStereo in pieces of a streaming half, as a voice would.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/wave_file_writer.h"
#include "source/io_callbacks.h"
#include "source/sound_object.h"

namespace {

constexpr uint32_t kStreamingHalfMs = 200;

struct Options {
  std::optional<uint16_t> outputChannelCount;  // default: the source's own
  uint32_t startFrame = 0;
  std::optional<uint32_t> frameCount;  // default: to the end of the sound
  bool memoryMode = false;
  std::string input;
  std::string output;
};

int Usage(const char* message) {
  std::fprintf(stderr, "tavrik-decode: %s\n", message);
  std::fprintf(stderr,
               "usage: tavrik-decode [--mono|--stereo] [--start FRAME] [--frames N] [--memory] INPUT OUTPUT.wav\n");
  return 2;
}

std::optional<uint32_t> ParseCount(const char* text) {
  if (text == nullptr || *text == '\0' || *text == '-') return std::nullopt;
  errno = 0;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (errno != 0 || *end != '\0' || value > UINT32_MAX) return std::nullopt;
  return static_cast<uint32_t>(value);
}

// Returns an exit code when the arguments cannot be used.
std::optional<int> ParseArguments(int argc, char** argv, Options& options) {
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--mono") {
      options.outputChannelCount = 1;
    } else if (argument == "--stereo") {
      options.outputChannelCount = 2;
    } else if (argument == "--memory") {
      options.memoryMode = true;
    } else if (argument == "--start" || argument == "--frames") {
      const std::optional<uint32_t> value = ParseCount(i + 1 < argc ? argv[++i] : nullptr);
      if (!value) return Usage((argument + " needs a frame count").c_str());
      (argument == "--start" ? options.startFrame : options.frameCount.emplace()) = *value;
    } else if (argument.rfind("--", 0) == 0) {
      return Usage(("unknown option " + argument).c_str());
    } else {
      positional.push_back(argument);
    }
  }
  if (positional.size() != 2) return Usage("expected INPUT and OUTPUT.wav");
  options.input = positional[0];
  options.output = positional[1];
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (std::optional<int> exitCode = ParseArguments(argc, argv, options)) return *exitCode;

  tavrik::source::SoundObject sound;
  if (!sound.Open(options.input.c_str(), options.memoryMode ? 1 : 0, tavrik::source::DefaultCallbacks())) {
    std::fprintf(stderr, "tavrik-decode: cannot open or recognise %s\n", options.input.c_str());
    return 1;
  }
  const tavrik::source::PcmFormat format = *sound.GetFormat();
  const uint32_t lengthInFrames = sound.GetLength();
  std::printf("%s, %u frames, %u Hz\n", sound.GetFormatName(), lengthInFrames, format.nSamplesPerSec);

  // Decoders are never asked for frames at or beyond the length.
  const uint32_t available = options.startFrame < lengthInFrames ? lengthInFrames - options.startFrame : 0;
  const uint32_t frameCount = options.frameCount ? std::min(*options.frameCount, available) : available;
  if (options.frameCount && *options.frameCount > available) {
    std::fprintf(stderr, "tavrik-decode: only %u frames from frame %u; writing those\n", available,
                 options.startFrame);
  }

  const uint16_t channelCount = options.outputChannelCount.value_or(format.nChannels == 1 ? 1 : 2);
  const uint32_t bytesPerFrame = channelCount * (format.wBitsPerSample / 8u);
  tavrik::platform::WaveFileWriter writer(options.output);
  const tavrik::platform::WAVEFORMATEX outputFormat =
      tavrik::platform::MakePcmFormat(format.nSamplesPerSec, format.wBitsPerSample, channelCount);
  if (writer.Open(outputFormat) != tavrik::platform::kDsOk) {
    std::fprintf(stderr, "tavrik-decode: cannot write %s\n", options.output.c_str());
    return 1;
  }

  const uint32_t chunkFrames = std::max<uint32_t>(1, static_cast<uint32_t>(uint64_t{format.nSamplesPerSec} *
                                                                           kStreamingHalfMs / 1000));
  std::vector<uint8_t> chunk(size_t{chunkFrames} * bytesPerFrame);
  for (uint32_t done = 0; done < frameCount;) {
    const uint32_t count = std::min(chunkFrames, frameCount - done);
    const uint32_t first = options.startFrame + done;
    const uint32_t bytes = channelCount == 1 ? sound.ReadMono(chunk.data(), first, count)
                                             : sound.ReadStereo(chunk.data(), first, count);
    if (bytes == 0) break;  // a decoder that ends its stream early
    if (!writer.Write(chunk.data(), std::min<size_t>(bytes, chunk.size()))) break;
    done += count;
  }
  writer.Close();
  if (writer.Failed()) {
    std::fprintf(stderr, "tavrik-decode: cannot write %s\n", options.output.c_str());
    return 1;
  }
  return 0;
}
