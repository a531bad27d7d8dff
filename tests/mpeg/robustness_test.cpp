// Damaged and unusual streams: each must open or be refused cleanly, decode
// to its end without a crash or a hang, and cost memory in proportion to its
// size. The sanitizer build turns any stray access into a failure here.
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "decode_support.h"
#include "stream_builder.h"

namespace tavrik::mpeg {
namespace {

using namespace test;

// Every frame is at least 12 bytes long (an MPEG-2.5 Layer III frame at
// 8 kbit/s sized at 48 kHz), so the frame index can never hold more entries
// than the data has room for.
constexpr uint32_t kSmallestFrameBytes = 12;

// Reads the whole stream sequentially, then at random places; returns the
// sample frames the sequential pass got.
uint64_t Exercise(MpegDecoder& decoder, uint32_t channels) {
  const uint32_t length = decoder.GetLength();
  std::vector<int16_t> out(4096 * 2);
  uint64_t framesRead = 0;
  for (uint32_t position = 0; position < length; position += 4096) {
    const uint32_t asked = std::min(4096u, length - position);
    const uint32_t bytes = decoder.ReadStereo(out.data(), position, asked);
    EXPECT_LE(bytes, asked * 4);
    framesRead += bytes / 4;
    if (bytes == 0) break;
  }
  std::mt19937 random(7);
  for (int i = 0; i < 20 && length > 0; ++i) {
    const uint32_t first = random() % length;
    const uint32_t asked = std::min(4096u, length - first);
    if (channels == 1) {
      EXPECT_LE(decoder.ReadMono(out.data(), first, asked), asked * 2);
    } else {
      EXPECT_LE(decoder.ReadStereo(out.data(), first, asked), asked * 4);
    }
  }
  return framesRead;
}

TEST(RobustnessTest, EveryStreamOpensOrFailsCleanly) {
  TAVRIK_NEED_MPEG_VECTORS();
  std::vector<std::string> paths;
  for (const auto& entry : std::filesystem::directory_iterator(kVectorsDir + "/robustness")) {
    paths.push_back(entry.path().string());
  }
  std::sort(paths.begin(), paths.end());
  ASSERT_GE(paths.size(), 50u);
  size_t opened = 0;
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    for (int32_t memoryFlag : {1, 0}) {
      OpenedStream stream = OpenMpeg(path, memoryFlag);
      if (!stream.success) continue;
      opened += memoryFlag;
      const uint32_t dataSize = stream.container->DataSize;
      EXPECT_LE(uint64_t{stream.decoder->GetFrameCount()} * kSmallestFrameBytes,
                uint64_t{dataSize} + kSmallestFrameBytes);
      EXPECT_LE(stream.decoder->GetStreamInfo().MaxFrameSize, 2881u);
      Exercise(*stream.decoder, stream.format.nChannels);
    }
  }
  // Most of them are decodable streams with odd details.
  EXPECT_GE(opened, paths.size() / 2);
}

TEST(RobustnessTest, HandBuiltDamage) {
  TAVRIK_NEED_MPEG_VECTORS();
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool opens;
  };
  const std::vector<uint8_t> good = ReadFile(kVectorsDir + "/conformance/l3-hecommon.bit");
  // An ID3v2 tag claiming 256 MiB in a small file.
  std::vector<uint8_t> hugeId3 = {'I', 'D', '3', 3, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F};
  hugeId3.insert(hugeId3.end(), good.begin(), good.end());
  // A "Xing" frame count of 4 billion.
  std::vector<uint8_t> hugeXing = CbrStream(40);
  PutInfoTag(hugeXing, 36, "Xing", 1, 0xFFFFFFF0);
  // Random bytes after valid first frames: headers that parse but lie.
  std::vector<uint8_t> garbageTail(good.begin(), good.begin() + 2000);
  std::mt19937 random(3);
  for (int i = 0; i < 50000; ++i) garbageTail.push_back(static_cast<uint8_t>(random()));
  // Every frame's main_data_begin at its maximum (511 bytes back).
  std::vector<uint8_t> reachingBack = good;
  for (size_t i = 0; i + 5 < reachingBack.size(); ++i) {
    if (reachingBack[i] == 0xFF && (reachingBack[i + 1] & 0xFE) == 0xFA) {
      reachingBack[i + 4 + (reachingBack[i + 1] & 1 ? 0 : 2)] = 0xFF;
      reachingBack[i + 5 + (reachingBack[i + 1] & 1 ? 0 : 2)] |= 0x80;
    }
  }
  // Side information with every bit set: part2_3_length and big_values far
  // beyond the frame, every table and block type at its maximum.
  std::vector<uint8_t> overrun = good;
  for (size_t i = 0; i + 40 < overrun.size(); ++i) {
    if (overrun[i] == 0xFF && (overrun[i + 1] & 0xFE) == 0xFA) {
      std::fill(overrun.begin() + i + 6, overrun.begin() + i + 38, 0xFF);
    }
  }
  const Case cases[] = {
      {"huge id3v2 size", hugeId3, false},
      {"huge xing count", hugeXing, true},
      {"garbage after two frames", garbageTail, true},
      {"main data reaching back too far", reachingBack, true},
      {"huffman data overrunning its part", overrun, true},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenedStream stream = OpenMpeg(dir.Write("damaged.mp3", c.bytes), 0);
    EXPECT_EQ(stream.success, c.opens);
    if (!stream.success) continue;
    EXPECT_LE(uint64_t{stream.decoder->GetFrameCount()} * kSmallestFrameBytes,
              uint64_t{stream.container->DataSize} + kSmallestFrameBytes);
    Exercise(*stream.decoder, stream.format.nChannels);
  }
}

TEST(RobustnessTest, SeededByteDamage) {
  TAVRIK_NEED_MPEG_VECTORS();
  // Thirty frames of each layer with random bytes overwritten: headers,
  // allocations, scale factors, side information and Huffman data all get
  // hit somewhere.
  // What each mutant must show: it opens or is refused; an opened one
  // indexes no more frames than its bytes can hold, and no read returns more
  // than it was asked for or more than the stream's length in all.
  std::mt19937 random(2024);
  TempDir dir;
  for (const char* name : {"l1-fl1", "l2-fl14", "l3-si_block", "M2L3_noise"}) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> whole = ReadFile(kVectorsDir + "/conformance/" + name + ".bit");
    const std::vector<uint8_t> stream(whole.begin(), whole.begin() + std::min<size_t>(whole.size(), 12000));
    int openedCount = 0;
    for (int mutant = 0; mutant < 40; ++mutant) {
      std::vector<uint8_t> damaged = stream;
      for (int i = 0; i < 30; ++i) damaged[random() % damaged.size()] = static_cast<uint8_t>(random());
      OpenedStream opened = OpenMpeg(dir.Write("mutant.mp3", damaged));
      if (!opened.success) continue;
      ++openedCount;
      EXPECT_LE(uint64_t{opened.decoder->GetFrameCount()} * kSmallestFrameBytes, damaged.size());
      EXPECT_LE(Exercise(*opened.decoder, opened.format.nChannels), opened.decoder->GetLength());
    }
    // Thirty damaged bytes leave most streams recognisable: decoding ran.
    EXPECT_GT(openedCount, 0);
  }
}

}  // namespace
}  // namespace tavrik::mpeg
