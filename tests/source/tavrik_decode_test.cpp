// Runs the real tavrik-decode on files built here and checks what it wrote
// against the decoder read directly.
#ifdef TAVRIK_DECODE_TOOL

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "source/detection/format_detection.h"
#include "source/sound_object.h"
#include "test_files.h"
#include "wave_bytes.h"

namespace tavrik::source {
namespace {

using namespace tavrik::test;

int RunTool(const std::string& arguments, const TempDir& dir) {
  const std::string command = std::string("'") + TAVRIK_DECODE_TOOL + "' " + arguments + " >'" +
                              dir.PathOf("stdout.txt") + "' 2>'" + dir.PathOf("stderr.txt") + "'";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::string ReadText(const std::string& path) {
  const Bytes bytes = ReadFile(path);
  return std::string(bytes.begin(), bytes.end());
}

TEST(TavrikDecodeTest, WritesTheFramesAskedForAsAWaveFile) {
  TempDir dir;
  std::mt19937 random(7);
  Bytes data(3 * 4410 * 4);  // 0.3 s of 16-bit stereo at 44100 Hz: two pieces of 200 ms
  for (uint8_t& byte : data) byte = uint8_t(random());
  const std::string input = dir.Write("in.wav", PcmWave(2, 44100, 16, data));
  const std::string input8 = dir.Write("in8.wav", PcmWave(1, 11025, 8, Bytes(data.begin(), data.begin() + 5000)));
  // IMA ADPCM, stereo, 505 frames in blocks of 512 bytes: random codes
  // behind valid headers (first sample, step index below 89, reserved 0).
  Bytes adpcm(40 * 512);
  for (uint8_t& byte : adpcm) byte = uint8_t(random());
  for (size_t block = 0; block < adpcm.size(); block += 512) {
    for (size_t header : {block, block + 4}) {
      adpcm[header + 2] = uint8_t(random() % 89);
      adpcm[header + 3] = 0;
    }
  }
  const std::string inputAdpcm = dir.Write(
      "adpcm.wav", Riff({Chunk("fmt ", Join({FmtBody(0x11, 2, 22050, 4, 512), Le16(2), Le16(505)})),
                         Chunk("data", adpcm)}));
  const std::string input24 = dir.Write(
      "in24.wav",
      Riff({Chunk("fmt ", FmtBody(1, 6, 48000, 24)), Chunk("data", Bytes(data.begin(), data.begin() + 18000))}));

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
    ASSERT_EQ(RunTool(c.options + " '" + c.input + "' '" + output + "'", dir), 0) << ReadText(dir.PathOf("stderr.txt"));

    SoundObject sound;
    ASSERT_TRUE(OpenSound(sound, c.input.c_str(), 1, DefaultCallbacks()));
    const uint32_t bytesPerFrame = c.channels * c.bits / 8;
    Bytes expected(size_t{c.count} * bytesPerFrame);
    c.mono ? sound.ReadMono(expected.data(), c.first, c.count) : sound.ReadStereo(expected.data(), c.first, c.count);
    const Bytes padded = expected.size() % 2 ? Join({expected, Bytes{0}}) : expected;
    const uint32_t dataSize = static_cast<uint32_t>(expected.size());
    const Bytes header = Join({Text("RIFF"), Le32(36 + static_cast<uint32_t>(padded.size())), Text("WAVE"),
                               Chunk("fmt ", FmtBody(1, c.channels, c.rate, c.bits)), Text("data"), Le32(dataSize)});
    EXPECT_EQ(ReadFile(output), Join({header, padded}));
    EXPECT_EQ(ReadText(dir.PathOf("stdout.txt")),
              std::string(sound.GetFormatName()) + ", " + std::to_string(sound.GetLength()) + " frames, " +
                  std::to_string(c.rate) + " Hz\n");
  }
}

TEST(TavrikDecodeTest, UnusableInputIsAClearFailure) {
  TempDir dir;
  const std::string garbage = dir.Write("garbage.wav", Text("not a sound"));
  EXPECT_EQ(RunTool("'" + garbage + "' '" + dir.PathOf("o.wav") + "'", dir), 1);
  EXPECT_EQ(ReadText(dir.PathOf("stderr.txt")), "tavrik-decode: cannot open or recognise " + garbage + "\n");
  EXPECT_EQ(RunTool("'" + dir.PathOf("missing.wav") + "' '" + dir.PathOf("o.wav") + "'", dir), 1);
  EXPECT_EQ(RunTool("--frames x in.wav out.wav", dir), 2);
}

}  // namespace
}  // namespace tavrik::source

#endif
