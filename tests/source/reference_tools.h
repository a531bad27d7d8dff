// The reference decoders the format tests compare against: sox and ffmpeg,
// run as commands on files they also made. CI installs both (scripts/deps);
// tests that need them are skipped where they are missing.
#pragma once

#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "wave_bytes.h"

namespace tavrik::test {

// Runs command through the shell with its output thrown away; true when it
// exited with 0.
inline bool RunCommand(const std::string& command) {
  const int status = std::system(("(" + command + ") >/dev/null 2>&1").c_str());
  return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

inline bool HaveReferenceTools() { return RunCommand("command -v sox") && RunCommand("command -v ffmpeg"); }

inline Bytes ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline std::vector<int16_t> ToSamples(const Bytes& bytes) {
  std::vector<int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

inline std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// The tools' own decodes to signed 16-bit interleaved samples at the file's
// channel count (or the count given). sox without dither (-D), so its
// conversion is a plain rounding.
inline std::vector<int16_t> DecodeWithFfmpeg(const std::string& input, const std::string& rawOutput,
                                             int channelCount = 0) {
  const std::string channels = channelCount > 0 ? " -ac " + std::to_string(channelCount) : "";
  if (!RunCommand("ffmpeg -v error -y -i " + Quoted(input) + channels + " -f s16le -acodec pcm_s16le " +
                  Quoted(rawOutput))) {
    return {};
  }
  return ToSamples(ReadWholeFile(rawOutput));
}

inline std::vector<int16_t> DecodeWithSox(const std::string& input, const std::string& rawOutput) {
  if (!RunCommand("sox -D " + Quoted(input) + " -t raw -e signed-integer -b 16 -L " + Quoted(rawOutput))) return {};
  return ToSamples(ReadWholeFile(rawOutput));
}

}  // namespace tavrik::test
