// Replays every committed input of each harness's corpus through the same
// entry point the fuzzer drives, so the ordinary sanitizer build keeps
// checking the seeds and every input that once found a fault.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "harnesses.h"

namespace tavrik::fuzz {
namespace {

struct Harness {
  const char* CorpusName;
  bool (*Run)(const uint8_t* data, size_t sizeInBytes);
};

const Harness kHarnesses[] = {
    {"sound_object", RunSoundObjectHarness},
    {"mpeg_seek", RunMpegSeekHarness},
    {"api_sequence", RunApiSequenceHarness},
};

std::vector<std::filesystem::path> CorpusFiles(const char* corpusName) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(TAVRIK_FUZZ_CORPUS) / corpusName)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class CorpusReplayTest : public testing::TestWithParam<Harness> {};

TEST_P(CorpusReplayTest, EveryCommittedInputRunsCleanly) {
  const std::vector<std::filesystem::path> files = CorpusFiles(GetParam().CorpusName);
  // A seed per format at least: an emptied corpus directory is a fault too.
  ASSERT_GE(files.size(), 4u);
  for (const auto& path : files) {
    SCOPED_TRACE(path.filename().string());
    const std::vector<uint8_t> input = ReadFile(path);
    ASSERT_FALSE(input.empty());
    const bool decoded = GetParam().Run(input.data(), input.size());
    // Seeds are valid files of each format; inputs that once found a fault
    // (finding-*) may be refused, as long as nothing breaks.
    if (path.filename().string().starts_with("seed-")) {
      EXPECT_TRUE(decoded);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Harnesses, CorpusReplayTest, testing::ValuesIn(kHarnesses),
                         [](const testing::TestParamInfo<Harness>& info) {
                           std::string name = info.param.CorpusName;
                           std::erase(name, '_');
                           return name;
                         });

}  // namespace
}  // namespace tavrik::fuzz
