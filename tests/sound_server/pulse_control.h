// Drives the private PulseAudio that scripts/test runs (scripts/sound-server):
// asks it things with pactl, stops and starts it, and records what a sink
// plays from its monitor with parec.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tavrik::sound_server {

// True when the private server is configured for this process and answers.
bool ServerAnswers();
// Why the tests cannot reach a server (for the skip message).
std::string MissingServerReason();

// Stops the server (its clients see it vanish) and starts it again fresh:
// one null sink, "tavrik_test", as the default.
void StopServer();
void StartServer();

// Runs pactl with arguments; its standard output. Fails the test on an error.
std::string Pactl(const std::string& arguments);
// Adds a null sink named name; returns its module index.
std::string AddNullSink(const std::string& name);
// Whether some program's playback stream plays to sinkName now.
bool SinkHasStream(const std::string& sinkName);

// 16-bit stereo at 44100 Hz, as a sink's monitor gives it.
constexpr uint32_t kRecordRateHz = 44100;

// Records sinkName's monitor from construction to Stop.
class MonitorRecording {
 public:
  MonitorRecording(const std::string& sinkName, const std::string& path);
  ~MonitorRecording();
  MonitorRecording(const MonitorRecording&) = delete;
  MonitorRecording& operator=(const MonitorRecording&) = delete;
  // Interleaved stereo samples recorded so far; ends the recording.
  std::vector<int16_t> Stop();

 private:
  std::string path_;
  pid_t pid_ = -1;
};

// The first frame of interleaved stereo samples louder than threshold, or -1.
int64_t FirstSoundFrame(const std::vector<int16_t>& samples, int16_t threshold);

}  // namespace tavrik::sound_server
