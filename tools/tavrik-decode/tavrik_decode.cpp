// tavrik-decode [--mono|--stereo] [--start FRAME] [--frames N] [--memory] INPUT OUTPUT.wav
//
// Opens INPUT as the library does (format detection over the default I/O
// callbacks; file mode unless --memory) and writes the frames asked for as a
// RIFF WAVE file of the samples the library hands a voice, reading through
// ReadMono/ReadStereo in pieces of a streaming half, as a voice would.
//
// The output is written to a temporary file beside it and renamed over it
// only once complete, so a failed run leaves whatever was there before; an
// output that is the input itself (however named) is refused.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "detection/format_detection.h"
#include "outputs/wave_file_writer.h"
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

constexpr const char* kUsage =
    "usage: tavrik-decode [--mono|--stereo] [--start FRAME] [--frames N] [--memory] INPUT OUTPUT.wav\n";

constexpr const char* kHelp =
    "Decodes INPUT, any sound file the library reads, into the RIFF WAVE file OUTPUT.wav\n"
    "at the sound's own rate, as the library plays it: 16-bit samples, or 8-bit for an\n"
    "8-bit PCM WAVE file (24- and 32-bit and float PCM are written as 16-bit).\n"
    "\n"
    "  --mono, --stereo  channels of the output (default: mono stays mono, more become stereo)\n"
    "  --start FRAME     first frame to write (default 0)\n"
    "  --frames N        number of frames to write (default: to the end)\n"
    "  --memory          read the whole file into memory first, as a sample loaded in memory\n"
    "  --help            this text\n"
    "\n"
    "OUTPUT is replaced only when the run succeeds; it may not be INPUT itself.\n"
    "Exit status: 0 done, 1 the file could not be read or written or decoding gave\n"
    "no frames, 2 bad arguments.\n";

int Usage(const char* message) {
  std::fprintf(stderr, "tavrik-decode: %s\n", message);
  std::fprintf(stderr, "%s", kUsage);
  return 2;
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "tavrik-decode: %s\n", message.c_str());
  return 1;
}

// Why the input cannot be read: "no such file" for the commonest case, else
// what the system says.
std::string Reason(int error) { return error == ENOENT ? "no such file" : std::strerror(error); }

// Why the output cannot be written, as the system says it; a writer that
// failed without saying gives an I/O error.
int WriteFailure(const std::string& output, int error) {
  return Fail("cannot write " + output + ": " + std::strerror(error != 0 ? error : EIO));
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
    if (argument == "--help" || argument == "-h") {
      std::printf("%s\n%s", kUsage, kHelp);
      return 0;
    } else if (argument == "--mono") {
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

// Checks that INPUT is a readable file, and finds the file the output will
// replace: OUTPUT itself, or the file it links to. Refuses an output that is
// the input under another name (a link, a path through another directory):
// the input would be read while its replacement is written.
std::optional<int> CheckFiles(const Options& options, std::string& target) {
  struct stat input {};
  if (stat(options.input.c_str(), &input) != 0) return Fail(options.input + ": " + Reason(errno));
  if (S_ISDIR(input.st_mode)) return Fail(options.input + ": is a directory");
  if (access(options.input.c_str(), R_OK) != 0) return Fail(options.input + ": " + Reason(errno));

  target = options.output;
  struct stat output {};
  if (stat(options.output.c_str(), &output) != 0) return std::nullopt;  // a new file
  if (S_ISDIR(output.st_mode)) return Fail(options.output + ": is a directory");
  if (output.st_dev == input.st_dev && output.st_ino == input.st_ino) {
    return Fail(options.output + " is the input file " + options.input + "; choose another output");
  }
  if (char* resolved = realpath(options.output.c_str(), nullptr)) {
    target = resolved;
    std::free(resolved);
  }
  return std::nullopt;
}

// A file beside the target, made with the permissions a new file would have;
// renamed over the target when complete, removed otherwise.
class TemporaryOutput {
 public:
  explicit TemporaryOutput(const std::string& target) {
    const size_t slash = target.rfind('/');
    const std::string directory = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string pattern = directory + "." + name + ".tavrik-decode-XXXXXX";
    const int fd = mkstemp(pattern.data());
    if (fd < 0) {
      error_ = errno;
      return;
    }
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    close(fd);
    path_ = pattern;
  }
  ~TemporaryOutput() {
    if (!path_.empty()) unlink(path_.c_str());
  }
  TemporaryOutput(const TemporaryOutput&) = delete;
  TemporaryOutput& operator=(const TemporaryOutput&) = delete;

  bool Made() const { return !path_.empty(); }
  int Error() const { return error_; }
  const std::string& Path() const { return path_; }

  // True once the file has taken the target's place.
  bool Replace(const std::string& target) {
    if (std::rename(path_.c_str(), target.c_str()) != 0) {
      error_ = errno;
      return false;
    }
    path_.clear();
    return true;
  }

 private:
  std::string path_;
  int error_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (std::optional<int> exitCode = ParseArguments(argc, argv, options)) return *exitCode;
  std::string target;
  if (std::optional<int> exitCode = CheckFiles(options, target)) return *exitCode;

  tavrik::source::SoundObject sound;
  if (!tavrik::source::OpenSound(sound, options.input.c_str(), options.memoryMode ? 1 : 0, tavrik::source::DefaultCallbacks())) {
    return Fail(options.input + ": not a sound file this library reads (WAVE, MPEG, ...)");
  }
  const tavrik::source::PcmFormat format = *sound.GetFormat();
  const uint32_t lengthInFrames = sound.GetLength();
  std::printf("%s, %u frames, %u Hz\n", sound.GetFormatName(), lengthInFrames, format.nSamplesPerSec);

  // Decoders are never asked for frames at or beyond the length.
  const uint32_t available = options.startFrame < lengthInFrames ? lengthInFrames - options.startFrame : 0;
  const uint32_t frameCount = options.frameCount ? std::min(*options.frameCount, available) : available;
  if (options.startFrame > 0 && options.startFrame >= lengthInFrames) {
    std::fprintf(stderr, "tavrik-decode: --start %u is past the end of the sound (%u frames); writing no frames\n",
                 options.startFrame, lengthInFrames);
  } else if (options.frameCount && *options.frameCount > available) {
    std::fprintf(stderr, "tavrik-decode: only %u frames from frame %u; writing those\n", available,
                 options.startFrame);
  }

  const uint16_t channelCount = options.outputChannelCount.value_or(format.nChannels == 1 ? 1 : 2);
  const uint32_t bytesPerFrame = channelCount * (format.wBitsPerSample / 8u);
  // A device or a pipe (/dev/stdout, a FIFO) is written straight through:
  // there is nothing to rename over it, and it must never be replaced by a
  // regular file.
  struct stat targetStatus {};
  const bool straightThrough = stat(target.c_str(), &targetStatus) == 0 && !S_ISREG(targetStatus.st_mode);
  std::optional<TemporaryOutput> temporary;
  if (!straightThrough) {
    temporary.emplace(target);
    if (!temporary->Made()) return WriteFailure(options.output, temporary->Error());
  }
  tavrik::platform::WaveFileWriter writer(straightThrough ? target : temporary->Path());
  const tavrik::platform::WAVEFORMATEX outputFormat =
      tavrik::platform::MakePcmFormat(format.nSamplesPerSec, format.wBitsPerSample, channelCount);
  errno = 0;
  if (writer.Open(outputFormat) != tavrik::platform::kDsOk) {
    return WriteFailure(options.output, errno);
  }

  const uint32_t chunkFrames = std::max<uint32_t>(1, static_cast<uint32_t>(uint64_t{format.nSamplesPerSec} *
                                                                           kStreamingHalfMs / 1000));
  std::vector<uint8_t> chunk(size_t{chunkFrames} * bytesPerFrame);
  uint32_t done = 0;
  while (done < frameCount) {
    const uint32_t count = std::min(chunkFrames, frameCount - done);
    const uint32_t first = options.startFrame + done;
    const uint32_t bytes = channelCount == 1 ? sound.ReadMono(chunk.data(), first, count)
                                             : sound.ReadStereo(chunk.data(), first, count);
    if (bytes == 0) break;  // a decoder that ends its stream early
    errno = 0;
    if (!writer.Write(chunk.data(), std::min<size_t>(bytes, chunk.size()))) return WriteFailure(options.output, errno);
    done += count;
  }
  // A file that claims frames and yields none is not a sound this library
  // plays, whatever its first bytes looked like.
  if (frameCount > 0 && done == 0) {
    return Fail(options.input + ": decoding gave none of the " + std::to_string(frameCount) + " frames it claims");
  }
  if (done < frameCount) {
    std::fprintf(stderr, "tavrik-decode: decoding ended after %u of %u frames\n", done, frameCount);
  }
  errno = 0;
  writer.Close();
  if (writer.Failed()) return WriteFailure(options.output, errno);
  if (temporary && !temporary->Replace(target)) return WriteFailure(options.output, temporary->Error());
  return 0;
}
