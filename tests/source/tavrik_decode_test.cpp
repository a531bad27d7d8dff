// Runs the real tavrik-decode on files built here and checks what it wrote
// against the decoder read directly.
#ifdef TAVRIK_DECODE_TOOL

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "detection/format_detection.h"
#include "source/sound_object.h"
#include "test_files.h"
#include "wave_bytes.h"

namespace tavrik::source {
namespace {

using namespace tavrik::test;

// Runs the tool through the shell, capturing stdout and stderr in the directory's stdout.txt and
// stderr.txt, which each run overwrites. It returns the exit code, or -1 if the process did not
// exit normally.
int RunTool(const std::string& arguments, const TempDir& dir) {
  const std::string command = std::string("'") + TAVRIK_DECODE_TOOL + "' " + arguments + " >'" +
                              dir.PathOf("stdout.txt") + "' 2>'" + dir.PathOf("stderr.txt") + "'";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A missing or unreadable file gives an empty result, since a failed stream yields no characters.
Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The captured output as a string, for comparing messages.
std::string ReadText(const std::string& path) {
  const Bytes bytes = ReadFile(path);
  return std::string(bytes.begin(), bytes.end());
}

TEST(TavrikDecodeTest, WritesTheFramesAskedForAsAWaveFile) {
  TempDir dir;
  std::mt19937 random(7);
  // 3 * 4410 * 4 = 52920 bytes at 4 bytes a frame, so 13230 frames.
  Bytes data(3 * 4410 * 4);  // 0.3 s of 16-bit stereo at 44100 Hz: two pieces of 200 ms
  for (uint8_t& byte : data) byte = uint8_t(random());
  const std::string input = dir.Write("in.wav", PcmWave(2, 44100, 16, data));
  // The first 5000 bytes as 8-bit mono give 5000 frames at 11025 Hz.
  const std::string input8 = dir.Write("in8.wav", PcmWave(1, 11025, 8, Bytes(data.begin(), data.begin() + 5000)));
  // IMA ADPCM, stereo, 505 frames in blocks of 512 bytes: random codes
  // behind valid headers (first sample, step index below 89, reserved 0).
  Bytes adpcm(40 * 512);
  for (uint8_t& byte : adpcm) byte = uint8_t(random());
  // Each block starts with two 4-byte channel headers, at block and at block + 4. Byte 2 of each
  // header gets a step index from 0 to 88, and byte 3 is zeroed.
  for (size_t block = 0; block < adpcm.size(); block += 512) {
    for (size_t header : {block, block + 4}) {
      adpcm[header + 2] = uint8_t(random() % 89);
      adpcm[header + 3] = 0;
    }
  }
  // The fmt body adds an extra-size field of 2, then 505 frames a block, so 40 blocks give 20200
  // frames.
  const std::string inputAdpcm = dir.Write(
      "adpcm.wav", Riff({Chunk("fmt ", Join({FmtBody(0x11, 2, 22050, 4, 512), Le16(2), Le16(505)})),
                         Chunk("data", adpcm)}));
  // 18000 bytes at 6 channels of 3 bytes, 18 bytes a frame, give 1000 frames.
  const std::string input24 = dir.Write(
      "in24.wav",
      Riff({Chunk("fmt ", FmtBody(1, 6, 48000, 24)), Chunk("data", Bytes(data.begin(), data.begin() + 18000))}));

  // first and count are the frames the tool should write. From 13000, only 230 of the 13230 frames
  // remain, and starting 1234 into 20200 ADPCM frames leaves 18966. channels and bits describe the
  // output, which is 16-bit for both the ADPCM and the 24-bit input.
  struct Case {
    const char* what;
    std::string input;
    std::string options;
    bool mono;
    uint32_t first, count;
    uint16_t channels, bits;
    uint32_t rate;
  } cases[] = {
      {"whole sound, own channels", input, "", false, 0, 13230, 2, 16, 44100},
      {"mono from a start frame", input, "--mono --start 1000", true, 1000, 12230, 1, 16, 44100},
      {"stereo piece, memory mode", input, "--stereo --start 17 --frames 9000 --memory", false, 17, 9000, 2, 16, 44100},
      {"frames beyond the end are not asked for", input, "--start 13000 --frames 999", false, 13000, 230, 2, 16, 44100},
      {"8-bit mono as stereo", input8, "--stereo --frames 4999", false, 0, 4999, 2, 8, 11025},
      {"8-bit mono, odd data size padded", input8, "--frames 4999", true, 0, 4999, 1, 8, 11025},
      {"IMA ADPCM stereo from a start frame", inputAdpcm, "--start 1234", false, 1234, 40 * 505 - 1234, 2, 16, 22050},
      {"IMA ADPCM as mono, memory mode", inputAdpcm, "--mono --memory", true, 0, 40 * 505, 1, 16, 22050},
      {"24-bit 6 channels folded to stereo", input24, "", false, 0, 1000, 2, 16, 48000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string output = dir.PathOf("out.wav");
    // The paths are quoted for the shell, and a nonzero exit prints the tool's stderr.
    ASSERT_EQ(RunTool(c.options + " '" + c.input + "' '" + output + "'", dir), 0) << ReadText(dir.PathOf("stderr.txt"));

    SoundObject sound;
    // The expected bytes come from the library itself, read in memory mode over the same frame
    // range. The comparison therefore checks the tool's range handling and header against a direct
    // read.
    ASSERT_TRUE(OpenSound(sound, c.input.c_str(), 1, DefaultCallbacks()));
    const uint32_t bytesPerFrame = c.channels * c.bits / 8;
    Bytes expected(size_t{c.count} * bytesPerFrame);
    c.mono ? sound.ReadMono(expected.data(), c.first, c.count) : sound.ReadStereo(expected.data(), c.first, c.count);
    // An odd data size gets one zero pad byte after the data, as in the 4999-byte 8-bit mono case.
    // The data chunk's size field keeps the unpadded count.
    const Bytes padded = expected.size() % 2 ? Join({expected, Bytes{0}}) : expected;
    const uint32_t dataSize = static_cast<uint32_t>(expected.size());
    // The RIFF size is 36 plus the padded data: 4 for "WAVE", 24 for the fmt chunk with its
    // 16-byte body, and 8 for the data chunk header.
    const Bytes header = Join({Text("RIFF"), Le32(36 + static_cast<uint32_t>(padded.size())), Text("WAVE"),
                               Chunk("fmt ", FmtBody(1, c.channels, c.rate, c.bits)), Text("data"), Le32(dataSize)});
    EXPECT_EQ(ReadFile(output), Join({header, padded}));
    // stdout holds one line: the format name, the source length in frames and the rate.
    EXPECT_EQ(ReadText(dir.PathOf("stdout.txt")),
              std::string(sound.GetFormatName()) + ", " + std::to_string(sound.GetLength()) + " frames, " +
                  std::to_string(c.rate) + " Hz\n");
  }
}

// 0.3 s of 16-bit stereo noise at 44100 Hz: 52920 bytes of samples.
std::string WriteNoise(const TempDir& dir, const std::string& name) {
  // Only the size of this noise matters to its callers: 52920 bytes, and 52964 once the 44-byte
  // header is added.
  std::mt19937 random(11);
  Bytes data(3 * 4410 * 4);
  for (uint8_t& byte : data) byte = uint8_t(random());
  return dir.Write(name, PcmWave(2, 44100, 16, data));
}

// Files in the directory other than the tool's captured output.
std::vector<std::string> FilesIn(const TempDir& dir) {
  std::vector<std::string> names;
  // PathOf("") is the directory itself. The names are sorted so the comparison does not depend on
  // listing order.
  for (const auto& entry : std::filesystem::directory_iterator(dir.PathOf(""))) {
    const std::string name = entry.path().filename().string();
    if (name != "stdout.txt" && name != "stderr.txt") names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(TavrikDecodeTest, UnusableInputSaysWhy) {
  TempDir dir;
  const std::string garbage = dir.Write("garbage.wav", Text("not a sound"));
  std::filesystem::create_directory(dir.PathOf("folder"));
  // Each unusable input must exit with 1 and print one line of reason after the tool's name.
  const struct {
    std::string input;
    std::string message;
  } cases[] = {
      {garbage, garbage + ": not a sound file this library reads (WAVE, MPEG, ...)"},
      {dir.PathOf("missing.wav"), dir.PathOf("missing.wav") + ": no such file"},
      {dir.PathOf("folder"), dir.PathOf("folder") + ": is a directory"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RunTool("'" + c.input + "' '" + dir.PathOf("o.wav") + "'", dir), 1) << c.input;
    EXPECT_EQ(ReadText(dir.PathOf("stderr.txt")), "tavrik-decode: " + c.message + "\n");
  }
  // None of the failed runs created the output.
  EXPECT_FALSE(std::filesystem::exists(dir.PathOf("o.wav")));
  // A bad option value and an unknown option exit with 2, distinct from the 1 used for unusable
  // files.
  EXPECT_EQ(RunTool("--frames x in.wav out.wav", dir), 2);
  EXPECT_EQ(RunTool("--bogus in.wav out.wav", dir), 2);
}

TEST(TavrikDecodeTest, HelpPrintsUsageAndSucceeds) {
  TempDir dir;
  // "--mono --help" shows that help still wins after another option.
  for (const char* option : {"--help", "-h", "--mono --help"}) {
    ASSERT_EQ(RunTool(option, dir), 0) << option;
    // rfind at position 0 checks only that stdout begins with the usage line.
    EXPECT_EQ(ReadText(dir.PathOf("stdout.txt")).rfind("usage: tavrik-decode ", 0), 0u) << option;
    EXPECT_NE(ReadText(dir.PathOf("stdout.txt")).find("--frames N"), std::string::npos);
    EXPECT_EQ(ReadText(dir.PathOf("stderr.txt")), "");
  }
}

// The input named again, however: the run used to write silence over it.
TEST(TavrikDecodeTest, RefusesAnOutputThatIsTheInputAndLeavesItWhole) {
  TempDir dir;
  const std::string input = WriteNoise(dir, "in.wav");
  const Bytes original = ReadFile(input);
  std::filesystem::create_directory(dir.PathOf("sub"));
  std::filesystem::create_hard_link(input, dir.PathOf("hard.wav"));
  std::filesystem::create_symlink(input, dir.PathOf("soft.wav"));
  // The same file is reached through a sibling directory, a "./" prefix, a hard link and a
  // symbolic link, and each must be recognised.
  for (const std::string& output : {input, dir.PathOf("sub/../in.wav"), dir.PathOf("./in.wav"),
                                    dir.PathOf("hard.wav"), dir.PathOf("soft.wav")}) {
    EXPECT_EQ(RunTool("'" + input + "' '" + output + "'", dir), 1) << output;
    EXPECT_EQ(ReadText(dir.PathOf("stderr.txt")),
              "tavrik-decode: " + output + " is the input file " + input + "; choose another output\n");
    // The input's bytes must be unchanged after every refused run.
    EXPECT_EQ(ReadFile(input), original) << output;
  }
  // The symbolic link as input, the file itself as output: the same file too.
  EXPECT_EQ(RunTool("'" + dir.PathOf("soft.wav") + "' '" + input + "'", dir), 1);
  EXPECT_EQ(ReadFile(input), original);
  // No stray files: only the input, its two links and the empty subdirectory remain.
  EXPECT_EQ(FilesIn(dir), (std::vector<std::string>{"hard.wav", "in.wav", "soft.wav", "sub"}));
}

// A write that fails part way (the file size limit of the process here)
// leaves the earlier output as it was, no temporary file, and the system's
// reason on the error line.
TEST(TavrikDecodeTest, FailedWriteKeepsThePreviousOutput) {
  TempDir dir;
  const std::string input = WriteNoise(dir, "in.wav");
  const std::string output = dir.Write("out.wav", Text("the previous output"));
  const std::string command = "'" + input + "' '" + output + "'";
  // Ignoring SIGXFSZ makes a write past the limit fail with EFBIG rather than end the tool by a
  // signal. ulimit -f 20 caps files at 20 blocks, well below the 52964-byte output.
  const std::string limited = std::string("trap '' XFSZ; ulimit -f 20; '") + TAVRIK_DECODE_TOOL + "' " + command +
                              " 2>'" + dir.PathOf("stderr.txt") + "' >/dev/null";
  const int status = std::system(limited.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(ReadText(dir.PathOf("stderr.txt")),
            "tavrik-decode: cannot write " + output + ": " + std::strerror(EFBIG) + "\n");
  EXPECT_EQ(ReadText(output), "the previous output");
  // No temporary file is left beside the output.
  EXPECT_EQ(FilesIn(dir), (std::vector<std::string>{"in.wav", "out.wav"}));

  // Without the limit the same run replaces it, and leaves nothing else.
  ASSERT_EQ(RunTool(command, dir), 0) << ReadText(dir.PathOf("stderr.txt"));
  // 44 header bytes plus 52920 bytes of data.
  EXPECT_EQ(ReadFile(output).size(), 44u + 52920u);
  EXPECT_EQ(FilesIn(dir), (std::vector<std::string>{"in.wav", "out.wav"}));
}

TEST(TavrikDecodeTest, OutputInAMissingDirectorySaysWhy) {
  TempDir dir;
  const std::string input = WriteNoise(dir, "in.wav");
  // The parent directory "nowhere" does not exist, so the write fails with ENOENT.
  const std::string output = dir.PathOf("nowhere/out.wav");
  EXPECT_EQ(RunTool("'" + input + "' '" + output + "'", dir), 1);
  EXPECT_EQ(ReadText(dir.PathOf("stderr.txt")),
            "tavrik-decode: cannot write " + output + ": " + std::strerror(ENOENT) + "\n");
}

// An output that is a symbolic link to another file: the file it names gets
// the sound, and the link stays.
TEST(TavrikDecodeTest, OutputThroughASymbolicLinkReplacesTheFileItNames) {
  TempDir dir;
  const std::string input = WriteNoise(dir, "in.wav");
  const std::string real = dir.Write("real.wav", Text("old"));
  std::filesystem::create_symlink(real, dir.PathOf("link.wav"));
  ASSERT_EQ(RunTool("'" + input + "' '" + dir.PathOf("link.wav") + "'", dir), 0) << ReadText(dir.PathOf("stderr.txt"));
  // The link is still a link, not swapped for a regular file, and real.wav now holds the
  // 52964-byte sound.
  EXPECT_TRUE(std::filesystem::is_symlink(dir.PathOf("link.wav")));
  EXPECT_EQ(ReadFile(real).size(), 44u + 52920u);
  EXPECT_EQ(FilesIn(dir), (std::vector<std::string>{"in.wav", "link.wav", "real.wav"}));
}

TEST(TavrikDecodeTest, StartPastTheEndWarnsAndWritesNoFrames) {
  TempDir dir;
  const std::string input = WriteNoise(dir, "in.wav");  // 13230 frames
  // "--start 13230" equals the length, so it names the first frame past the end.
  for (const char* options : {"--start 13230", "--start 20000", "--start 20000 --frames 5"}) {
    ASSERT_EQ(RunTool(std::string(options) + " '" + input + "' '" + dir.PathOf("out.wav") + "'", dir), 0) << options;
    EXPECT_EQ(ReadText(dir.PathOf("stderr.txt")),
              "tavrik-decode: --start " + std::string(options).substr(8, 5) +
                  " is past the end of the sound (13230 frames); writing no frames\n")
        << options;
    // Only the 44-byte header is written.
    EXPECT_EQ(ReadFile(dir.PathOf("out.wav")).size(), 44u);
  }
  // A start inside the sound, with a count running past the end, writes the 230 frames left and
  // warns.
  ASSERT_EQ(RunTool("--start 13000 --frames 999 '" + input + "' '" + dir.PathOf("out.wav") + "'", dir), 0);
  EXPECT_EQ(ReadText(dir.PathOf("stderr.txt")), "tavrik-decode: only 230 frames from frame 13000; writing those\n");
}

TEST(TavrikDecodeTest, AnOutputDeviceThatCannotTakeTheDataIsAFailureAndStaysADevice) {
  TempDir dir;
  // /dev/full takes no data: written straight through, never replaced.
  const std::string input = dir.Write("in.wav", PcmWave(1, 8000, 16, Bytes(800)));
  EXPECT_EQ(RunTool("'" + input + "' /dev/full", dir), 1);
  EXPECT_EQ(ReadText(dir.PathOf("stderr.txt")), "tavrik-decode: cannot write /dev/full: No space left on device\n");
  // Written to directly, the device must not have been replaced by a regular file.
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
}

}  // namespace
}  // namespace tavrik::source

#endif
