// Cost of the diagnostic log to a caller, per call, with the log in a file
// of a fresh temporary directory, for each way of writing a line (the
// benchmarks' "writer" argument):
//   0  the library's writer: a copy into a shared mapping of the file;
//   1  one write() system call per line on a file kept open;
//   2  the file opened, appended to, flushed and closed for every line;
//   3  the log off (TAVRIK_LOG=off).
// The benchmarks:
//   LoggedExport       TAVRIK_Channel_GetVolume on a handle that names no
//                      voice: the whole call frame with its call line and its
//                      error line;
//   EaxListenerRecord  TAVRIK_Listener_EAX_SetProperties with a version 3
//                      record before TAVRIK_Init: the call line, the record's
//                      "[in]" lines and the error line, the longest record a
//                      call writes;
//   ParameterLine      one "[in]" line of a float field, through the log alone.
// Each runs on 1 and on 8 threads. CPU time is the callers' own, per call;
// real time is per call as one of the threads sees it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <tavrik/tavrik.h>

#include "api/lifecycle.h"
#include "log/diagnostic_log.h"

namespace {

using tavrik::log::LogWriter;

// A temporary directory that is the current one for the benchmark's run, so
// that the library's log lands in it.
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

 private:
  std::string path_;
  std::filesystem::path previous_;
};

// The library started afresh, its log written by the writer of the
// benchmark's first argument (3: the log off), for the benchmark's threads.
class Library {
 public:
  explicit Library(const benchmark::State& state) : thread0_(state.thread_index() == 0) {
    if (!thread0_) return;
    directory_ = new ScratchDirectory;
    if (state.range(0) == 3) setenv("TAVRIK_LOG", "off", 1);
    else tavrik::log::SetLogWriterForBenchmarks(static_cast<LogWriter>(state.range(0)));
    tavrik::api::LibraryTeardown();
    benchmark::DoNotOptimize(TAVRIK_GetNumDevice());
  }
  ~Library() {
    if (!thread0_) return;
    tavrik::api::LibraryTeardown();
    tavrik::log::SetLogWriterForBenchmarks(LogWriter::Mapped);
    unsetenv("TAVRIK_LOG");
    delete directory_;
  }

 private:
  bool thread0_;
  ScratchDirectory* directory_ = nullptr;
};

// Handles no voice ever had: slot 0x7F, generation 0x7F.
constexpr int32_t kMissingChannel = 0x7F7F;

void LoggedExport(benchmark::State& state) {
  Library library(state);
  for (auto _ : state) benchmark::DoNotOptimize(TAVRIK_Channel_GetVolume(kMissingChannel));
}

void EaxListenerRecord(benchmark::State& state) {
  Library library(state);
  EaxListenerProperties record{};
  record.V3.EnvironmentSize = 7.5f;
  record.V3.DecayTime = 1.49f;
  record.V3.ReflectionsDelay = 0.007f;
  record.V3.ReverbDelay = 0.011f;
  for (auto _ : state) benchmark::DoNotOptimize(TAVRIK_Listener_EAX_SetProperties(3, &record));
}

void ParameterLine(benchmark::State& state) {
  Library library(state);
  float decayTime = 1.49f;
  for (auto _ : state) {
    tavrik::log::LogLine("\t\t[in]Properties->DecayTime            = %f", decayTime);
    decayTime += 0.001f;
  }
}

void Writers(benchmark::internal::Benchmark* b, bool withOff) {
  b->ArgNames({"writer"});
  for (int writer : {0, 1, 2}) b->Arg(writer);
  if (withOff) b->Arg(3);
  b->Threads(1)->Threads(8);
}

BENCHMARK(LoggedExport)->Apply([](benchmark::internal::Benchmark* b) { Writers(b, true); });
BENCHMARK(EaxListenerRecord)->Apply([](benchmark::internal::Benchmark* b) { Writers(b, true); });
BENCHMARK(ParameterLine)->Apply([](benchmark::internal::Benchmark* b) { Writers(b, false); });

}  // namespace

BENCHMARK_MAIN();
