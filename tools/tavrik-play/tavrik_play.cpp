// tavrik-play: plays sound files through Tavrik's public interface only, as a
// game would (linked against libTavrikd.so). It is also the example to copy:
// start the engine on a device, load each file, start a voice, steer it while
// it plays, free everything at the end.
//
//   tavrik-play [options] FILE...
#include <tavrik/tavrik.h>

#include "output_device.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using tavrik::tools::DeviceName;
using tavrik::tools::FindDevice;

constexpr const char* kUsage =
    "usage: tavrik-play [options] FILE...\n"
    "Plays sound files (WAVE, MPEG audio, Ogg Vorbis, tracker modules, ...) one after another.\n"
    "  --device N|NAME   output device by index or by a part of its name (default: the system's)\n"
    "  --list-devices    list the output devices and exit\n"
    "  --mix             play all files at once\n"
    "  --loop            repeat until Ctrl-C\n"
    "  --volume P        volume in percent, 0..100 (default 100)\n"
    "  --pan P           0 left, 50 centre, 100 right (default 50)\n"
    "  --frequency HZ    playback rate, 100..100000 (default: the file's own)\n"
    "  --3d              play as a 3D sound circling the listener\n"
    "  --distance M      radius of the circle in metres (default 5)\n"
    "  --buffer MS       streaming buffer length, 1..5000 ms (default 200)\n"
    "  --start SECONDS   start this far into each file\n"
    "  --help            show this and exit\n";

// Filled only by ParseOptions, which range-checks every number before storing it.
struct Options {
  std::string device;  // empty: the system's default output
  bool listDevices = false;
  bool mix = false;
  bool loop = false;
  bool threeD = false;
  int volumePercent = 100;
  int pan = 50;
  // 0 is passed to the library unchanged; the usage text calls this the file's own rate.
  int frequencyHz = 0;
  double distanceMetres = 5.0;
  int bufferMilliseconds = 0;  // 0: the library's default
  double startSeconds = 0.0;
  std::vector<std::string> files;
};

// A voice of one file that is playing.
struct Playing {
  std::string file;
  // Handle from TAVRIK_Sample_PlayEx or Play3DEx, used with every TAVRIK_Channel_ call.
  int32_t channel = 0;
  // Clamped to 0 when the library returns a negative error instead of a length.
  int32_t lengthMilliseconds = 0;
  double angle = 0.0;  // where a 3D voice is on its circle
};

// Set from the signal handler and polled by PlayUntilDone and main; a volatile sig_atomic_t is the
// type a handler may write.
volatile sig_atomic_t interrupted = 0;
void OnInterrupt(int) { interrupted = 1; }

// Exits with status 2, so callers need no path after a usage error.
[[noreturn]] void UsageError(const std::string& message) {
  std::fprintf(stderr, "tavrik-play: %s\n%s", message.c_str(), kUsage);
  std::exit(2);
}

// Rejects empty text, trailing characters ("50%" stops at '%'), values outside low..high, and
// overflow, which strtol reports through errno.
bool ParseInt(const char* text, int low, int high, int& out) {
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value < low || value > high) return false;
  out = static_cast<int>(value);
  return true;
}

bool ParseNumber(const char* text, double low, double high, double& out) {
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  // The negated comparison also rejects NaN, for which both comparisons are false; an overflowing
  // value becomes HUGE_VAL and fails the upper bound.
  if (end == text || *end != '\0' || !(value >= low && value <= high)) return false;
  out = value;
  return true;
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Consumes the next argument by advancing i, so the loop skips it; a missing value exits.
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) UsageError(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    } else if (arg == "--device") {
      options.device = value();
    } else if (arg == "--list-devices") {
      options.listDevices = true;
    } else if (arg == "--mix") {
      options.mix = true;
    } else if (arg == "--loop") {
      options.loop = true;
    } else if (arg == "--3d") {
      options.threeD = true;
    } else if (arg == "--volume") {
      if (!ParseInt(value(), 0, 100, options.volumePercent)) UsageError("--volume takes 0..100");
    } else if (arg == "--pan") {
      if (!ParseInt(value(), 0, 100, options.pan)) UsageError("--pan takes 0..100");
    } else if (arg == "--frequency") {
      if (!ParseInt(value(), 100, 100000, options.frequencyHz)) UsageError("--frequency takes 100..100000");
    } else if (arg == "--distance") {
      if (!ParseNumber(value(), 0.0, 1e6, options.distanceMetres)) UsageError("--distance takes 0..1000000");
    } else if (arg == "--buffer") {
      if (!ParseInt(value(), 1, 5000, options.bufferMilliseconds)) UsageError("--buffer takes 1..5000");
    } else if (arg == "--start") {
      if (!ParseNumber(value(), 0.0, 2e6, options.startSeconds)) UsageError("--start takes seconds, 0 or more");
    } else if (arg == "--") {
      for (++i; i < argc; ++i) options.files.push_back(argv[i]);
    } else if (arg.size() > 1 && arg[0] == '-') {
      UsageError("unknown option " + arg);
    } else {
      options.files.push_back(arg);
    }
  }
  // Only --list-devices may run with no file.
  if (!options.listDevices && options.files.empty()) UsageError("no file to play");
  return options;
}

// code is a negative library result, shown by its name.
void ReportError(const std::string& file, const char* reason, int32_t code) {
  std::fprintf(stderr, "tavrik-play: %s: %s (%s)\n", file.c_str(), reason, TAVRIK_ErrorName(code));
}

// Why a file could not be loaded: the system's reason when it cannot be
// opened, else what it is not.
std::string LoadFailureReason(const std::string& file) {
  // Runs after the library refused the file: stat and access set errno just before it is read, and
  // a readable regular file that still failed is called not a sound file.
  struct stat info {};
  if (stat(file.c_str(), &info) != 0) return std::strerror(errno);
  if (S_ISDIR(info.st_mode)) return "is a directory";
  if (access(file.c_str(), R_OK) != 0) return std::strerror(errno);
  return "not a sound file this library reads (WAVE, MPEG audio, Ogg Vorbis, tracker modules, ...)";
}

// The circle lies in the horizontal plane (y is 0): angle 0 puts the voice at (0, 0, radius),
// angle pi/2 at (radius, 0, 0).
Vector3 OnCircle(double radius, double angle) {
  return Vector3{static_cast<float>(radius * std::sin(angle)), 0.0f, static_cast<float>(radius * std::cos(angle))};
}

// Loads the file and starts a voice for it, prepared first so that its start
// position is in place before a sound is heard. False after an error line.
bool StartFile(const Options& options, const std::string& file, Playing& out) {
  // A negative result is the library's error code, reported as such.
  const int32_t sample = TAVRIK_Sample_LoadFile(file.c_str(), 0, nullptr);
  if (sample < 0) {
    ReportError(file, LoadFailureReason(file).c_str(), sample);
    return false;
  }
  const int32_t loop = options.loop ? 1 : 0;
  const int32_t channelGroup = 1;
  int32_t channel;
  if (options.threeD) {
    const Vector3 position = OnCircle(options.distanceMetres, 0.0);
    // At least 1000, or twice the radius for wider circles: radius 5 gives 1000, radius 800 gives
    // 1600.
    const float maxDistance = static_cast<float>(std::max(1000.0, options.distanceMetres * 2));
    channel = TAVRIK_Sample_Play3DEx(sample, loop, channelGroup, 0, &position, nullptr, 0, options.volumePercent,
                                     options.frequencyHz, 1.0f, maxDistance);
  } else {
    channel = TAVRIK_Sample_PlayEx(sample, loop, channelGroup, 0, 0, options.volumePercent, options.frequencyHz,
                                   options.pan);
  }
  if (channel < 0) {
    ReportError(file, "cannot start a voice", channel);
    return false;
  }
  // Stored before seeking so that a failed seek can quote the length.
  out = Playing{file, channel, std::max(TAVRIK_Channel_GetLengthMs(channel), 0), 0.0};
  if (options.startSeconds > 0) {
    // Rounded to whole milliseconds: 1.2345 s becomes 1235 ms; the bound check keeps the cast to
    // int32_t in range.
    const double startMs = std::round(options.startSeconds * 1000.0);
    const int32_t moved = startMs > INT32_MAX ? TAVRIK_ERROR_INVALID_PARAM
                                              : TAVRIK_Channel_SetPlayPositionMs(channel, static_cast<int32_t>(startMs));
    if (moved < 0) {
      char reason[96];
      std::snprintf(reason, sizeof reason, "--start %.3f s is past the end (%.3f s)", options.startSeconds,
                    out.lengthMilliseconds / 1000.0);
      ReportError(file, reason, moved);
      // Stops the voice that was prepared but never started, so a failed seek leaves nothing
      // behind.
      TAVRIK_Channel_Stop(channel);
      return false;
    }
  }
  // Started only now, after any start position is in place.
  const int32_t started = TAVRIK_Channel_Start(channel);
  if (started < 0) {
    ReportError(file, "cannot start playing", started);
    return false;
  }
  return true;
}

bool IsPlaying(const Playing& voice) {
  const int32_t status = TAVRIK_Channel_Status(voice.channel);
  // Any status other than 1, 2 or 3 counts as ended.
  return status == 1 || status == 2 || status == 3;
}

// Needs at least one voice (front). Names are base names joined by " + "; position and bar follow
// the longest voice, the first one on ties. Example: 3 s into 12 s fills 5 of the 20 bar cells.
std::string StatusLine(const std::vector<Playing>& voices, int volumePercent) {
  std::string names;
  const Playing* longest = &voices.front();
  for (const Playing& voice : voices) {
    // With no slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole name is kept.
    names += (names.empty() ? "" : " + ") + voice.file.substr(voice.file.find_last_of('/') + 1);
    if (voice.lengthMilliseconds > longest->lengthMilliseconds) longest = &voice;
  }
  const double position = std::max(TAVRIK_Channel_GetPlayPositionMs(longest->channel), 0) / 1000.0;
  const double length = longest->lengthMilliseconds / 1000.0;
  constexpr int kBarWidth = 20;
  // A length of 0 gives an empty bar rather than a division by zero.
  const int filled = length > 0 ? std::clamp(static_cast<int>(position / length * kBarWidth), 0, kBarWidth) : 0;
  ChannelsInfo info{};
  TAVRIK_GetChannelsInfo(&info);
  char line[512];
  // snprintf cuts the line at 511 characters when many names are mixed.
  std::snprintf(line, sizeof line, "%s  %.1f / %.1f s  [%s%s]  volume %d%%  voices %d", names.c_str(), position,
                length, std::string(filled, '#').c_str(), std::string(kBarWidth - filled, '-').c_str(),
                volumePercent, info.Play + info.Play3D);
  return line;
}

// Steers the voices until all have ended (or Ctrl-C), with a status line.
void PlayUntilDone(const Options& options, std::vector<Playing>& voices) {
  // On a terminal the line is redrawn in place each tick, with \r and \033[K clearing what is left
  // of the old line; otherwise one plain line per second.
  const bool terminal = isatty(STDOUT_FILENO) != 0;
  using Clock = std::chrono::steady_clock;
  const auto tick = std::chrono::milliseconds(50);
  auto lastPlainLine = Clock::now();
  if (!terminal) std::printf("%s\n", StatusLine(voices, options.volumePercent).c_str());
  // Ends on an interrupt, or after a 50 ms sleep when no voice is playing.
  while (!interrupted) {
    std::this_thread::sleep_for(tick);
    bool anyPlaying = false;
    for (Playing& voice : voices) {
      if (!IsPlaying(voice)) continue;
      anyPlaying = true;
      if (options.threeD) {
        // Counts ticks, not elapsed time: 2 pi times 0.05 / 8 per tick makes 160 ticks, 8 s, per
        // turn when each sleep lasts exactly 50 ms.
        voice.angle += 2.0 * M_PI * 0.05 / 8.0;  // once round every 8 seconds
        const Vector3 position = OnCircle(options.distanceMetres, voice.angle);
        TAVRIK_Channel_Set3DPosition(voice.channel, &position);
      }
    }
    if (!anyPlaying) break;
    if (terminal) {
      std::printf("\r%s\033[K", StatusLine(voices, options.volumePercent).c_str());
      std::fflush(stdout);
    } else if (Clock::now() - lastPlainLine >= std::chrono::seconds(1)) {
      lastPlainLine = Clock::now();
      std::printf("%s\n", StatusLine(voices, options.volumePercent).c_str());
      std::fflush(stdout);
    }
  }
  // A terminal gets a newline to end the redrawn line; a plain output gets a done line only when
  // not interrupted.
  if (terminal) {
    std::printf("\n");
  } else if (!interrupted) {
    std::string names;
    for (const Playing& voice : voices) names += (names.empty() ? "" : " + ") + voice.file;
    std::printf("%s  done\n", names.c_str());
  }
  std::fflush(stdout);
}

// Lists devices without TAVRIK_Init, then calls TAVRIK_Free before returning.
int ListDevices() {
  const int32_t count = TAVRIK_GetNumDevice();
  for (int32_t i = 0; i < count; ++i) std::printf("%d: %s\n", i, DeviceName(i).c_str());
  TAVRIK_Free();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = ParseOptions(argc, argv);
  if (options.listDevices) return ListDevices();

  InitParams params{};  // zeros take the library's defaults
  if (!options.device.empty()) {
    // FindDevice gives -1 when nothing matches, caught just below.
    params.Device = FindDevice(options.device);
    if (params.Device < 0) {
      std::fprintf(stderr, "tavrik-play: no output device matches \"%s\" (see --list-devices)\n",
                   options.device.c_str());
      TAVRIK_Free();
      return 1;
    }
  }
  // 0 when --buffer was not given, leaving the library's default.
  params.BufferSize = options.bufferMilliseconds;
  const int32_t started = TAVRIK_Init(&params);
  if (started < 0) {
    // Without --device, params.Device is 0 and the message names that device.
    std::fprintf(stderr, "tavrik-play: cannot start the sound engine on device %d (%s): %s\n", params.Device,
                 DeviceName(params.Device).c_str(), TAVRIK_ErrorName(started));
    TAVRIK_Free();
    return 1;
  }

  // Called after TAVRIK_Init, so it reports the device the engine actually started on.
  tavrik::tools::AnnounceOutputDevice("tavrik-play");

  // Installed only after the engine started: SIGINT and SIGTERM then set the flag instead of
  // ending the process, so the TAVRIK_Stop and TAVRIK_Free at the end still run.
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  bool anyFailed = false;
  // All files are started before waiting; a file that fails is reported and the rest still play.
  if (options.mix) {
    std::vector<Playing> voices;
    for (const std::string& file : options.files) {
      Playing voice;
      if (StartFile(options, file, voice)) {
        voices.push_back(voice);
      } else {
        anyFailed = true;
      }
    }
    if (!voices.empty()) PlayUntilDone(options, voices);
  } else {
    // One file at a time, each played to its end; an interrupt skips the files still waiting.
    for (const std::string& file : options.files) {
      if (interrupted) break;
      Playing voice;
      if (!StartFile(options, file, voice)) {
        anyFailed = true;
        continue;
      }
      std::vector<Playing> voices{voice};
      PlayUntilDone(options, voices);
    }
  }

  TAVRIK_Stop();
  TAVRIK_Free();
  // 130 is 128 plus SIGINT's number, returned here after SIGTERM as well.
  if (interrupted) return 130;
  return anyFailed ? 1 : 0;
}
