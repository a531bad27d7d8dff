// Cost of the diagnostic log to a caller, per call, with the log in a file
// of a fresh temporary directory:
//   CallLineAndResultLine    the two lines a setter writes (a stamped call
//                            line and a result line), through the log alone;
//   ReopenPerLine            the same two lines written by opening, appending
//                            to and closing the file for each line, for
//                            comparison with a log that keeps its file open;
//   LoggedExport/1           TAVRIK_Sample_GetFileFrequency on a loaded
//                            sample: the whole call frame with its call line
//                            and its result line;
//   LoggedExport/0           the same with the log off (TAVRIK_LOG=off).
// Each line is one write() system call, so the figures have that call's cost
// on the machine as their floor.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "api/call_frame.h"
#include "api/lifecycle.h"
#include "log/diagnostic_log.h"

namespace {

// A temporary directory that is the current one for the benchmark's run, so
// that the library's log lands in it too.
class ScratchDirectory {
 public:
  ScratchDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tavrik-log-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(path_);
  }
  ~ScratchDirectory() {
    std::filesystem::current_path(previous_);
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  std::filesystem::path previous_;
};

void CallLineAndResultLine(benchmark::State& state) {
  ScratchDirectory directory;
  tavrik::log::LogStart((directory.Path() + "/Tavrik.log").c_str());
  int32_t volume = 0;
  for (auto _ : state) {
    tavrik::log::LogCallLine("TAVRIK_Channel_SetVolume(0x%X, %d)", 0x10003u, volume);
    tavrik::log::LogLine("\t\tresult = %d", 1);
    volume = (volume + 1) % 101;
  }
  tavrik::log::LogStop();
}
BENCHMARK(CallLineAndResultLine);

void ReopenPerLine(benchmark::State& state) {
  ScratchDirectory directory;
  std::string path = directory.Path() + "/Tavrik.log";
  auto writeLine = [&](const char* text) {
    std::FILE* file = std::fopen(path.c_str(), "ab+");
    if (file == nullptr) return;
    std::fprintf(file, "%s\n", text);
    std::fflush(file);
    std::fclose(file);
  };
  for (auto _ : state) {
    writeLine("[00:00:01.234]\tTAVRIK_Channel_SetVolume(0x10003, 80)");
    writeLine("\t\tresult = 1");
  }
}
BENCHMARK(ReopenPerLine);

// A second of 8-bit mono silence at 8 kHz.
void WriteWaveFile(const std::string& path) {
  constexpr uint32_t kRateHz = 8000;
  constexpr uint32_t kDataBytes = kRateHz;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) std::abort();
  auto u32 = [&](uint32_t v) {
    unsigned char b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    std::fwrite(b, 1, 4, file);
  };
  auto u16 = [&](uint16_t v) {
    unsigned char b[2] = {uint8_t(v), uint8_t(v >> 8)};
    std::fwrite(b, 1, 2, file);
  };
  std::fwrite("RIFF", 1, 4, file);
  u32(36 + kDataBytes);
  std::fwrite("WAVEfmt ", 1, 8, file);
  u32(16);
  u16(1);
  u16(1);
  u32(kRateHz);
  u32(kRateHz);
  u16(1);
  u16(8);
  std::fwrite("data", 1, 4, file);
  u32(kDataBytes);
  for (uint32_t i = 0; i < kDataBytes; ++i) std::fputc(0x80, file);
  std::fclose(file);
}

void LoggedExport(benchmark::State& state) {
  ScratchDirectory directory;
  if (state.range(0) == 0) setenv("TAVRIK_LOG", "off", 1);
  WriteWaveFile(directory.Path() + "/silence.wav");
  int32_t sample = TAVRIK_Sample_LoadFile("silence.wav", 1, nullptr);
  if (sample <= 0) {
    state.SkipWithError("the sample did not load");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(TAVRIK_Sample_GetFileFrequency(sample));
  TAVRIK_Sample_UnloadAll();
  tavrik::api::LibraryTeardown();
  unsetenv("TAVRIK_LOG");
}
BENCHMARK(LoggedExport)->Arg(1)->Arg(0);

}  // namespace

BENCHMARK_MAIN();
