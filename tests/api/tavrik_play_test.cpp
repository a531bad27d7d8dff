// Runs the real tavrik-play on the "Silent output" device, with its output
// going to files (not a terminal): the device it names, exit codes, error
// lines, the plain status lines, and a clean end on SIGINT.
#ifdef TAVRIK_PLAY_TOOL

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../source/wave_bytes.h"

// The test's environment is passed on to the spawned shell, and through exec to the tool.
extern char** environ;

namespace tavrik {
namespace {

// Expected on stderr before anything else whenever the Silent output device is chosen.
constexpr char kSilentWarning[] =
    "tavrik-play: \"Silent output\" plays nothing you can hear; choose another device with --device N|NAME "
    "(tavrik-devices lists them)\n";

class TavrikPlay : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX in place, so each test runs in a new directory of its own. It is
    // removed in TearDown.
    std::string pattern = (std::filesystem::temp_directory_path() / "tavrik-play-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // The error_code overload keeps a failed cleanup from throwing out of TearDown.
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  // durationMs of a quiet 16-bit stereo tone at 44100 Hz.
  std::string WriteTone(const std::string& name, uint32_t durationMs) {
    // Multiplying before dividing keeps whole frames: 300 ms gives 44100 * 300 / 1000 = 13230
    // frames.
    const uint32_t frames = 44100 * durationMs / 1000;
    test::Bytes data(size_t{frames} * 4);
    for (uint32_t f = 0; f < frames; ++f) {
      // A sawtooth that rises from 0 to 1980 in steps of 20 and repeats every 100 frames. Both
      // channels get the same value, stored little-endian.
      const int16_t s = static_cast<int16_t>((f % 100) * 20);
      for (int c = 0; c < 2; ++c) {
        data[f * 4 + c * 2] = static_cast<uint8_t>(s);
        data[f * 4 + c * 2 + 1] = static_cast<uint8_t>(s >> 8);
      }
    }
    return WriteBytes(name, test::PcmWave(2, 44100, 16, data));
  }
  std::string WriteBytes(const std::string& name, const test::Bytes& bytes) {
    std::ofstream out(Path(name), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return name;
  }

  static std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream s(text);
    for (std::string line; std::getline(s, line);) lines.push_back(line);
    return lines;
  }

  // Starts the tool in the test's directory with stdout and stderr in files.
  pid_t Spawn(const std::vector<std::string>& arguments) {
    // exec makes the shell's pid the tool's own, so kill and waitpid reach the tool. Each argument
    // is single-quoted, and stdin comes from /dev/null.
    const std::string script = "cd '" + dir_ + "' && exec '" + std::string(TAVRIK_PLAY_TOOL) + "'" +
                               Quoted(arguments) + " >stdout.txt 2>stderr.txt </dev/null";
    const char* argv[] = {"/bin/sh", "-c", script.c_str(), nullptr};
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    return pid;
  }
  static int ExitCode(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    // Follows the shell convention: a death by signal is reported as 128 plus the signal number,
    // so SIGINT gives 130.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  int Run(const std::vector<std::string>& arguments) {
    const int code = ExitCode(Spawn(arguments));
    // Both files are read only after the process has ended, so they are complete.
    out_ = ReadText(Path("stdout.txt"));
    err_ = ReadText(Path("stderr.txt"));
    return code;
  }
  static std::string Quoted(const std::vector<std::string>& arguments) {
    std::string all;
    for (const std::string& a : arguments) all += " '" + a + "'";
    return all;
  }
  // The log's last call line, without its stamp.
  std::string LastLogCall() const {
    std::string last;
    for (const std::string& line : LinesOf(ReadText(Path("Tavrik.log")))) {
      const size_t tab = line.find("]\t");
      // Call headers begin with a bracketed stamp followed by "]\t". Other log lines are skipped,
      // and the last header wins.
      if (!line.empty() && line[0] == '[' && tab != std::string::npos) last = line.substr(tab + 2);
    }
    return last;
  }

  std::string dir_;
  std::string out_, err_;
};

TEST_F(TavrikPlay, PlaysEachFileWithPlainStatusLinesAndGoesOnPastAMissingOne) {
  WriteTone("a.wav", 300);
  WriteTone("b.wav", 200);
  // A missing file makes the exit code 1, but the files on either side of it are still played.
  EXPECT_EQ(Run({"--device", "Silent", "a.wav", "missing.wav", "b.wav"}), 1);
  EXPECT_EQ(err_, std::string(kSilentWarning) + "tavrik-play: missing.wav: No such file or directory (TAVRIK_ERROR_SAMPLE_BAD)\n");
  const std::vector<std::string> lines = LinesOf(out_);
  ASSERT_GE(lines.size(), 5u) << out_;
  EXPECT_EQ(lines[1].rfind("a.wav  0.0 / 0.3 s  [--------------------]  volume 100%  voices ", 0), 0u) << lines[1];
  EXPECT_NE(out_.find("\na.wav  done\n"), std::string::npos) << out_;
  EXPECT_NE(out_.find("\nb.wav  0.0 / 0.2 s  ["), std::string::npos) << out_;
  EXPECT_EQ(lines.back(), "b.wav  done");
  EXPECT_EQ(out_.find('\r'), std::string::npos) << "no in-place updates when not on a terminal";
  EXPECT_EQ(LastLogCall(), "TAVRIK_Free()");

  // With --mix, both files play together under one status line whose length is the longer file's.
  EXPECT_EQ(Run({"--device", "Silent", "--mix", "--volume", "40", "a.wav", "b.wav"}), 0) << err_;
  EXPECT_EQ(err_, kSilentWarning);
  EXPECT_EQ(LinesOf(out_)[1].rfind("a.wav + b.wav  0.0 / 0.3 s  [", 0), 0u) << out_;
  EXPECT_NE(out_.find("volume 40%"), std::string::npos);
}

TEST_F(TavrikPlay, ErrorsAreOneLineNamingTheFileAndTheReason) {
  WriteTone("short.wav", 100);
  WriteBytes("notes.txt", test::Text("not a sound at all, just some words"));
  struct Case {
    std::vector<std::string> arguments;
    int exitCode;
    std::string errorLine;  // the first line of stderr after the device's
  };
  const Case cases[] = {
      {{"--device", "Silent", "notes.txt"},
       1,
       "tavrik-play: notes.txt: not a sound file this library reads (WAVE, MPEG audio, Ogg Vorbis, tracker "
       "modules, ...) (TAVRIK_ERROR_SAMPLE_BAD)"},
      {{"--device", "Silent", "--start", "5", "short.wav"},
       1,
       "tavrik-play: short.wav: --start 5.000 s is past the end (0.100 s) (TAVRIK_ERROR_INVALID_PARAM)"},
      {{"--device", "no such card", "short.wav"},
       1,
       "tavrik-play: no output device matches \"no such card\" (see --list-devices)"},
      {{"--volume", "101", "short.wav"}, 2, "tavrik-play: --volume takes 0..100"},
      {{"--bogus", "short.wav"}, 2, "tavrik-play: unknown option --bogus"},
      {{"--device", "Silent"}, 2, "tavrik-play: no file to play"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Quoted(c.arguments));
    EXPECT_EQ(Run(c.arguments), c.exitCode);
    std::vector<std::string> lines = LinesOf(err_);
    // The Silent warning, when present, is dropped so that the first remaining line is the error
    // being tested.
    if (!lines.empty() && lines[0] + "\n" == kSilentWarning) lines.erase(lines.begin());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], c.errorLine);
  }

  EXPECT_EQ(Run({"--help"}), 0);
  EXPECT_EQ(out_.rfind("usage: tavrik-play [options] FILE...\n", 0), 0u);
  EXPECT_EQ(Run({"--list-devices"}), 0);
  EXPECT_NE(out_.find(": Silent output\n"), std::string::npos) << out_;
  EXPECT_NE(out_.find(": Wave file writer\n"), std::string::npos) << out_;
}

// Where the sound goes is the first line, whichever device plays it; the one
// that plays nothing gets a warning with the way to choose another.
TEST_F(TavrikPlay, NamesTheDeviceItPlaysTo) {
  WriteTone("a.wav", 100);
  struct Case {
    std::string device;
    std::string firstLineEnd;
    std::string errors;
  };
  const Case cases[] = {
      {"Silent", ", Silent output", kSilentWarning},
      {"wave file", ", Wave file writer: the sound goes to " + dir_ + "/Tavrik.wav", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    EXPECT_EQ(Run({"--device", c.device, "a.wav"}), 0);
    const std::string first = LinesOf(out_).front();
    EXPECT_EQ(first.rfind("Playing on device ", 0), 0u) << first;
    // min keeps substr in range when the first line is shorter than the expected ending.
    EXPECT_EQ(first.substr(first.size() - std::min(first.size(), c.firstLineEnd.size())), c.firstLineEnd);
    EXPECT_EQ(err_, c.errors);
  }
}

TEST_F(TavrikPlay, InterruptStopsALoopCleanly) {
  WriteTone("loop.wav", 100);
  const pid_t pid = Spawn({"--device", "Silent", "--loop", "loop.wav"});
  // Wait until it plays (its first status line), then interrupt it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Waits up to 20 s for the first status line, which shows that playback has begun.
  while (ReadText(Path("stdout.txt")).empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The extra 300 ms lets the 100 ms tone loop a few times before the interrupt.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_EQ(kill(pid, SIGINT), 0);
  // 130 is expected whether the tool exits with that code itself or dies from SIGINT.
  EXPECT_EQ(ExitCode(pid), 130);
  EXPECT_EQ(LastLogCall(), "TAVRIK_Free()");
  // The log must show the looped play of the first loaded sample and end with TAVRIK_Free, so the
  // interrupt still shut the library down.
  EXPECT_NE(ReadText(Path("Tavrik.log")).find("TAVRIK_Sample_PlayEx(0x10000, 1, 1, 0"), std::string::npos);
}

}  // namespace
}  // namespace tavrik

#endif  // TAVRIK_PLAY_TOOL
