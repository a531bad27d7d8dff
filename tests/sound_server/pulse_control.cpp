/*
 * Drives a PulseAudio server, located through environment variables, from test code. pactl queries
 * go through popen, and a script is run with a verb and the runtime directory to stop or start the
 * server. A sink's monitor is recorded by spawning parec, whose standard output is redirected to a
 * file. Stop ends that process and turns the file into interleaved 16-bit stereo samples.
 */
#include "sound_server/pulse_control.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

// Passed to posix_spawnp so that parec inherits this process's environment, PULSE_SERVER included.
extern char** environ;

namespace tavrik::sound_server {
namespace {

const char* Script() { return std::getenv("TAVRIK_SOUND_SERVER"); }
const char* RuntimeDir() { return std::getenv("XDG_RUNTIME_DIR"); }

// Runs command through the shell; its standard output and exit status.
std::string Capture(const std::string& command, int* status) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) {
    *status = -1;
    return output;
  }
  std::array<char, 4096> chunk;
  size_t got = 0;
  while ((got = fread(chunk.data(), 1, chunk.size(), pipe)) > 0) output.append(chunk.data(), got);
  *status = pclose(pipe);
  return output;
}

// The runtime directory is single-quoted in the command. A nonzero exit fails the test, but the
// ASSERT only returns from this helper.
void RunScript(const char* verb) {
  const std::string command = std::string(Script()) + " " + verb + " '" + RuntimeDir() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

}  // namespace

// All three variables must be set before the server is asked anything. A zero exit from pactl info
// counts as an answer.
bool ServerAnswers() {
  if (!Script() || !RuntimeDir() || !std::getenv("PULSE_SERVER")) return false;
  int status = 0;
  Capture("pactl info 2>/dev/null", &status);
  return status == 0;
}

std::string MissingServerReason() {
  if (!Script()) return "no private sound server (TAVRIK_SOUND_SERVER unset: run through scripts/test)";
  return "the private sound server does not answer";
}

void StopServer() { RunScript("stop"); }
void StartServer() { RunScript("start"); }

std::string Pactl(const std::string& arguments) {
  int status = 0;
  std::string output = Capture("pactl " + arguments, &status);
  EXPECT_EQ(status, 0) << "pactl " << arguments;
  return output;
}

// pactl prints the module index followed by a newline, which is stripped here.
std::string AddNullSink(const std::string& name) {
  std::string module = Pactl("load-module module-null-sink sink_name=" + name);
  while (!module.empty() && (module.back() == '\n' || module.back() == ' ')) module.pop_back();
  return module;
}

bool SinkHasStream(const std::string& sinkName) {
  // "pactl list short" gives one line per object: its index, then (for a
  // sink) its name or (for a stream) its sink's index, tab-separated.
  int status = 0;
  std::string sinkIndex;
  std::istringstream sinks(Capture("pactl list short sinks 2>/dev/null", &status));
  for (std::string line; std::getline(sinks, line);) {
    const size_t tab = line.find('\t');
    // The name must be followed by a tab, so a sink whose name only begins with sinkName does not
    // match.
    if (tab != std::string::npos && line.compare(tab + 1, sinkName.size() + 1, sinkName + "\t") == 0) {
      sinkIndex = line.substr(0, tab);
    }
  }
  if (sinkIndex.empty()) return false;
  std::istringstream streams(Capture("pactl list short sink-inputs 2>/dev/null", &status));
  for (std::string line; std::getline(streams, line);) {
    const size_t tab = line.find('\t');
    // A stream's second field is its sink's index, and it too is matched up to the tab.
    if (tab != std::string::npos && line.compare(tab + 1, sinkIndex.size() + 1, sinkIndex + "\t") == 0) return true;
  }
  return false;
}

// The file actions open path in the child as its standard output, truncated.
MonitorRecording::MonitorRecording(const std::string& sinkName, const std::string& path) : path_(path) {
  const std::string device = "--device=" + sinkName + ".monitor";
  const std::string file = path;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const std::string rate = "--rate=" + std::to_string(kRecordRateHz);
  std::vector<std::string> arguments = {"parec", device, "--raw", "--format=s16le", rate, "--channels=2",
                                        "--latency-msec=10"};
  std::vector<char*> argv;
  // argv points into the strings held by arguments, which stay alive until the spawn returns.
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  if (posix_spawnp(&pid_, "parec", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_NE(pid_, -1) << "parec did not start";
  // A sink's monitor gives frames (silent ones too) all the time: the
  // recording has begun once the first of them are in the file.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  std::error_code ignored;
  // Waits up to 5 seconds for the first bytes, and does not wait at all when the spawn failed.
  while (pid_ > 0 && std::filesystem::file_size(path_, ignored) == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

MonitorRecording::~MonitorRecording() { Stop(); }

// SIGTERM, then waitpid to reap the child. Resetting pid_ makes a second call, such as the one
// from the destructor, only read the file again.
std::vector<int16_t> MonitorRecording::Stop() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }
  std::ifstream in(path_, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Four bytes make one stereo frame, so a partial trailing frame is dropped. For example, 10
  // bytes give 2 frames, that is 4 samples.
  std::vector<int16_t> samples(bytes.size() / 4 * 2);
  if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(int16_t));
  return samples;
}

int64_t FirstSoundFrame(const std::vector<int16_t>& samples, int16_t threshold) {
  for (size_t i = 0; i < samples.size(); ++i) {
    // A sample strictly beyond the threshold in either channel counts, and its index halved gives
    // the frame.
    if (samples[i] > threshold || samples[i] < -threshold) return static_cast<int64_t>(i / 2);
  }
  return -1;
}

}  // namespace tavrik::sound_server
