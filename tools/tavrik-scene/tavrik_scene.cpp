// tavrik-scene: a short scene through Tavrik's public interface, from sounds
// it synthesises itself: a looping ambience, a 3D source circling the
// listener, and chimes drawn at random from a sample group.
//
//   tavrik-scene [--device N|NAME] [--seconds S]
//
// When the device cannot be opened (no sound output on this machine), the
// scene goes to the "Wave file writer" device, which writes Tavrik.wav in the
// current directory.
#include <tavrik/tavrik.h>

#include "output_device.h"

#include <unistd.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using tavrik::tools::DeviceName;
using tavrik::tools::FindDevice;

constexpr int kRateHz = 44100;
constexpr double kPi = 3.14159265358979323846;

// A 16-bit PCM WAVE file of channels interleaved samples.
bool WriteWave(const std::string& path, const std::vector<int16_t>& samples, int channels) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
  auto u32 = [&](uint32_t v) {
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    std::fwrite(b, 1, 4, file);
  };
  auto u16 = [&](uint16_t v) {
    const uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
    std::fwrite(b, 1, 2, file);
  };
  std::fwrite("RIFF", 1, 4, file);
  u32(36 + dataBytes);
  std::fwrite("WAVEfmt ", 1, 8, file);
  u32(16);
  u16(1);
  u16(static_cast<uint16_t>(channels));
  u32(kRateHz);
  u32(kRateHz * channels * 2);
  u16(static_cast<uint16_t>(channels * 2));
  u16(16);
  std::fwrite("data", 1, 4, file);
  u32(dataBytes);
  for (int16_t s : samples) u16(static_cast<uint16_t>(s));
  const bool written = std::ferror(file) == 0;
  return std::fclose(file) == 0 && written;
}

int16_t Clip(double v) { return static_cast<int16_t>(std::lround(std::fmax(-32767.0, std::fmin(32767.0, v)))); }

// Four seconds of wind: noise through a slowly swaying low-pass, in stereo.
// Every partial repeats a whole number of times in the loop, and the noise
// fades across the loop point, so the loop has no seam.
std::vector<int16_t> Ambience() {
  const int frames = 4 * kRateHz;
  std::vector<double> noise(frames);
  uint32_t seed = 1;
  for (double& n : noise) {
    seed = seed * 1664525u + 1013904223u;
    n = (seed >> 8) / double(1 << 24) * 2.0 - 1.0;
  }
  std::vector<int16_t> out(size_t(frames) * 2);
  double left = 0, right = 0;
  for (int pass = 0; pass < 2; ++pass) {  // the second pass starts from the filter's end state
    for (int f = 0; f < frames; ++f) {
      const double sway = 0.5 + 0.5 * std::sin(2 * kPi * f / frames);
      const double a = 0.01 + 0.03 * sway;
      left += a * (noise[f] - left);
      right += a * (noise[(f + frames / 2) % frames] - right);
      out[2 * f] = Clip(left * 9000);
      out[2 * f + 1] = Clip(right * 9000);
    }
  }
  return out;
}

// One second of a buzzing engine in mono: harmonics of 110 Hz with a
// tremolo of 5 Hz, all whole cycles in the second.
std::vector<int16_t> Buzz() {
  std::vector<int16_t> out(kRateHz);
  for (int f = 0; f < kRateHz; ++f) {
    const double t = double(f) / kRateHz;
    double v = 0;
    for (int h = 1; h <= 6; ++h) v += std::sin(2 * kPi * 110 * h * t) / h;
    out[f] = Clip(v * (0.6 + 0.4 * std::sin(2 * kPi * 5 * t)) * 7000);
  }
  return out;
}

// A chime: a few inharmonic partials dying away, in mono.
std::vector<int16_t> Chime(double hz) {
  const int frames = kRateHz * 3 / 2;
  std::vector<int16_t> out(frames);
  const double ratios[] = {1.0, 2.76, 5.4, 8.93};
  for (int f = 0; f < frames; ++f) {
    const double t = double(f) / kRateHz;
    double v = 0;
    for (int i = 0; i < 4; ++i) v += std::sin(2 * kPi * hz * ratios[i] * t) * std::exp(-t * (2.5 + 2.0 * i)) / (i + 1);
    out[f] = Clip(v * 12000 * std::fmin(1.0, t * 200));
  }
  return out;
}

int32_t Start(int32_t device) {
  InitParams params{};
  params.Device = device;
  return TAVRIK_Init(&params);
}

}  // namespace

int main(int argc, char** argv) {
  std::string device;
  double seconds = 10;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--device" && i + 1 < argc) {
      device = argv[++i];
    } else if (arg == "--seconds" && i + 1 < argc) {
      seconds = std::atof(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: tavrik-scene [--device N|NAME] [--seconds S]\n");
      return arg == "--help" ? 0 : 2;
    }
  }
  if (!(seconds > 0 && seconds < 3600)) seconds = 10;

  // The sounds, written beside the log.
  bool written = WriteWave("scene-ambience.wav", Ambience(), 2) && WriteWave("scene-buzz.wav", Buzz(), 1);
  const double chimeHz[] = {523.25, 659.25, 783.99};
  for (int i = 0; i < 3; ++i) written = written && WriteWave("scene-chime" + std::to_string(i) + ".wav", Chime(chimeHz[i]), 1);
  if (!written) {
    std::fprintf(stderr, "tavrik-scene: cannot write the scene's sounds here: %s\n", std::strerror(errno));
    return 1;
  }

  int32_t deviceIndex = 0;
  if (!device.empty() && (deviceIndex = FindDevice(device)) < 0) {
    std::fprintf(stderr, "tavrik-scene: no output device matches \"%s\"\n", device.c_str());
    TAVRIK_Free();
    return 1;
  }
  int32_t started = Start(deviceIndex);
  const int32_t writer = FindDevice("Wave file writer");
  if (started < 0 && device.empty() && writer >= 0) {
    std::printf("No sound output opens here (%s); the scene goes to a file instead.\n", TAVRIK_ErrorName(started));
    deviceIndex = writer;
    started = Start(deviceIndex);
  }
  if (started < 0) {
    std::fprintf(stderr, "tavrik-scene: cannot start on device %d (%s): %s\n", deviceIndex,
                 DeviceName(deviceIndex).c_str(), TAVRIK_ErrorName(started));
    TAVRIK_Free();
    return 1;
  }
  tavrik::tools::AnnounceOutputDevice("tavrik-scene");
  std::printf("A %.0f s scene: wind, a buzz circling the listener, chimes\n", seconds);

  // The chimes form sample group 1; the short play picks one of them at random.
  const int32_t ambience = TAVRIK_Sample_LoadFile("scene-ambience.wav", 0, nullptr);
  const int32_t buzz = TAVRIK_Sample_LoadFile("scene-buzz.wav", 0, nullptr);
  for (int i = 0; i < 3; ++i) {
    const SampleDefault chime{1, 10, 0, 80, 50, 1.0f, 1000.0f};
    TAVRIK_Sample_LoadFile(("scene-chime" + std::to_string(i) + ".wav").c_str(), 1, &chime);
  }
  const int32_t wind = TAVRIK_Sample_PlayEx(ambience, 1, 0, 1, 100, 45, 0, 50);
  const double radius = 4.0;
  const Vector3 startAt{0.0f, 0.0f, static_cast<float>(radius)};
  const int32_t circling = TAVRIK_Sample_Play3DEx(buzz, 1, 0, 1, &startAt, nullptr, 100, 70, 0, 1.0f, 100.0f);
  if (wind < 0 || circling < 0) {
    std::fprintf(stderr, "tavrik-scene: cannot start the scene: %s\n", TAVRIK_ErrorName(wind < 0 ? wind : circling));
    TAVRIK_Free();
    return 1;
  }

  using Clock = std::chrono::steady_clock;
  const auto begin = Clock::now();
  double nextChime = 0.8;
  int chimes = 0;
  for (;;) {
    const double t = std::chrono::duration<double>(Clock::now() - begin).count();
    if (t >= seconds) break;
    const double angle = 2 * kPi * t / 6.0;  // once round every 6 seconds
    const Vector3 at{static_cast<float>(radius * std::sin(angle)), 0.0f, static_cast<float>(radius * std::cos(angle))};
    TAVRIK_Channel_Set3DPosition(circling, &at);
    if (t >= nextChime && t < seconds - 1.5) {
      const int32_t chime = TAVRIK_SampleGroup_Play(1, 0, 2, 1);
      if (chime > 0) ++chimes;
      nextChime += 1.1 + 0.4 * std::sin(chimes * 2.1);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::printf("Played the ambience, the circling buzz and %d chimes.\n", chimes);

  const bool toFile = DeviceName(deviceIndex) == "Wave file writer";
  TAVRIK_Stop();
  TAVRIK_Free();
  if (toFile) {
    char cwd[PATH_MAX] = ".";
    if (getcwd(cwd, sizeof cwd) == nullptr) std::strcpy(cwd, ".");
    std::printf("The scene is in %s/Tavrik.wav\n", cwd);
  }
  return 0;
}
