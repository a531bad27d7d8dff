// Files made by the command-line encoders (ffmpeg, sox) for the decoder
// tests, and the raw 16-bit samples of reference decodes.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tavrik::test {

// Runs a shell command quietly; true when it exits with 0.
inline bool RunQuietly(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

inline std::vector<uint8_t> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Signed 16-bit little-endian samples, as ffmpeg writes with -f s16le.
inline std::vector<int16_t> ReadSamples(const std::string& path) {
  const std::vector<uint8_t> bytes = ReadWholeFile(path);
  std::vector<int16_t> samples(bytes.size() / 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  }
  return samples;
}

// ffmpeg without banner, prompts or log noise, and output that does not
// depend on the encoder's version string or random stream serials.
inline std::string Ffmpeg(const std::string& arguments) {
  return "ffmpeg -nostdin -hide_banner -loglevel error -y " + arguments;
}

// Distinct, non-trivial signals: a sine per channel at its own frequency
// plus a little noise, so that channel mix-ups and seek errors show. Six
// channels are 5.1.
inline std::string TestSignal(int channelCount, int samplesPerSec, double seconds) {
  std::string expressions;
  for (int c = 0; c < channelCount; ++c) {
    if (c > 0) expressions += "|";
    expressions += "0.3*sin(" + std::to_string(330 + 110 * c) + "*2*PI*t)+0.05*(random(" + std::to_string(c) +
                   ")-0.5)";
  }
  return "-f lavfi -i \"aevalsrc=" + expressions + ":s=" + std::to_string(samplesPerSec) +
         ":d=" + std::to_string(seconds) + (channelCount == 6 ? ":c=5.1" : "") + "\"";
}

}  // namespace tavrik::test
