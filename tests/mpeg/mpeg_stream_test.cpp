#include "mpeg/mpeg_stream.h"

#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "mpeg/frame_index.h"
#include "mpeg/stream_info.h"
#include "mpeg_files.h"
#include "stream_builder.h"

namespace tavrik::mpeg {
namespace {

using test::CbrStream;
using test::OpenReader;
using test::PutInfoTag;
using test::TempDir;

std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<uint8_t> Id3v2(uint8_t b6, uint8_t b7, uint8_t b8, uint8_t b9, size_t bodySize) {
  std::vector<uint8_t> tag = {'I', 'D', '3', 4, 0, 0, b6, b7, b8, b9};
  tag.resize(10 + bodySize, 0);
  return tag;
}

std::vector<uint8_t> Id3v1() {
  std::vector<uint8_t> tag(128, 'x');
  tag[0] = 'T', tag[1] = 'A', tag[2] = 'G';
  return tag;
}

TEST(MpegStreamTest, DataWindow) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    uint32_t dataStart, dataEnd;  // both 0: empty window
  };
  const std::vector<uint8_t> frames = CbrStream(20);
  const uint32_t size = static_cast<uint32_t>(frames.size());
  std::vector<uint8_t> garbageThenFrames(1000, 0x11);
  garbageThenFrames = Concat(garbageThenFrames, frames);
  // "TAG" not in the last 128 bytes is audio data.
  std::vector<uint8_t> tagInside = frames;
  tagInside[size - 200] = 'T', tagInside[size - 199] = 'A', tagInside[size - 198] = 'G';
  // A sync pair straddling two search windows (bytes 254 and 255).
  std::vector<uint8_t> straddling(255, 0);
  straddling = Concat(straddling, frames);

  const Case cases[] = {
      {"plain", frames, 0, size},
      {"id3v2 of 257 bytes", Concat(Id3v2(0, 0, 2, 1, 257), frames), 267, 267 + size},
      // Syncsafe: 0x80 bits are ignored, so this is 257 again.
      {"id3v2 high bits", Concat(Id3v2(0x80, 0x80, 0x82, 0x81, 257), frames), 267, 267 + size},
      {"id3v1", Concat(frames, Id3v1()), 0, size},
      {"garbage before sync", garbageThenFrames, 1000, 1000 + size},
      {"sync across windows", straddling, 255, 255 + size},
      {"TAG not at the end", tagInside, 0, size},
      {"shorter than a search window", std::vector<uint8_t>(frames.begin(), frames.begin() + 255), 0, 0},
      {"id3v2 larger than the file", Concat(Id3v2(0x7F, 0x7F, 0x7F, 0x7F, 0), frames), 0, 0},
      {"id3v2 only", Id3v2(0, 0, 4, 0, 512), 0, 0},
      // The only sync lies inside the ID3v1 tag, in the window at 765 (a
      // window that reaches the end of the file is never examined).
      {"sync in id3v1", Concat(std::vector<uint8_t>(972, 0), [] {
         std::vector<uint8_t> tag = Id3v1();
         tag[10] = 0xFF, tag[11] = 0xFB;
         return tag;
       }()), 0, 0},
  };
  TempDir dir;
  for (const Case& c : cases) {
    for (int32_t memoryFlag : {0, 1}) {
      auto reader = OpenReader(dir.Write("case.mp3", c.bytes), memoryFlag);
      MpegStream stream(*reader);
      EXPECT_EQ(stream.DataStart, c.dataStart) << c.name;
      EXPECT_EQ(stream.DataEnd, c.dataEnd) << c.name;
      EXPECT_EQ(stream.DataSize, c.dataEnd - c.dataStart) << c.name;
      EXPECT_EQ(stream.DataPos, 0u) << c.name;
      EXPECT_EQ(reader->Tell(), c.dataStart) << c.name;
      EXPECT_EQ(stream.GetFormat(), nullptr);
    }
  }
}

TEST(MpegStreamTest, GarbageWithoutSyncLeavesNoFrame) {
  // A file without any sync pair ends the search in its last window; what
  // lies there is not a frame.
  TempDir dir;
  auto reader = OpenReader(dir.Write("noise.mp3", std::vector<uint8_t>(5000, 0x5A)));
  MpegStream stream(*reader);
  std::vector<uint8_t> first(kStreamInfoPeekBytes);
  reader->Peek(first.data(), kStreamInfoPeekBytes);
  EXPECT_FALSE(GetStreamInfo(first));
}

TEST(StreamInfoTest, InfoFrames) {
  struct Case {
    const char* name;
    uint8_t b1, b3;
    size_t tagOffset;
    const char* tag;
    uint32_t flags;
    bool opens;
    uint32_t infoFrames;
  };
  // A Xing or Info count leaves out the tag frame; the stream has one more.
  const Case cases[] = {
      {"xing stereo", 0xFB, 0x40, 36, "Xing", 3, true, 1235},
      {"xing with crc", 0xFA, 0x40, 38, "Xing", 1, true, 1235},
      {"xing bytes flag only", 0xFB, 0x40, 36, "Xing", 2, true, 1235},
      {"xing without count flags", 0xFB, 0x40, 36, "Xing", 4, false, 0},
      // LAME's name for the same tag in constant-bitrate streams.
      {"info stereo", 0xFB, 0x40, 36, "Info", 3, true, 1235},
      {"info mpeg-2 mono", 0xF3, 0xC0, 13, "Info", 1, true, 1235},
      {"info without count flags", 0xFB, 0x40, 36, "Info", 4, false, 0},
      {"vbri stereo", 0xFB, 0x40, 36, "VBRI", 0, true, 1234},
      {"xing mono", 0xFB, 0xC0, 21, "Xing", 1, true, 1235},
      {"xing mpeg-2 mono", 0xF3, 0xC0, 13, "Xing", 1, true, 1235},
      // Only the position after the side information counts.
      {"xing misplaced", 0xFB, 0x40, 21, "Xing", 1, true, 0},
      {"vbri at a fixed offset", 0xFB, 0xC0, 36, "VBRI", 0, true, 0},
      {"huge count", 0xFB, 0x40, 36, "Xing", 1, true, 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes(kStreamInfoPeekBytes, 0);
    bytes[0] = 0xFF, bytes[1] = c.b1, bytes[2] = 0x90, bytes[3] = c.b3;
    PutInfoTag(bytes, c.tagOffset, c.tag, c.flags, c.name == std::string("huge count") ? 0xFFFFFFFF : 1234);
    const std::optional<StreamInfo> info = GetStreamInfo(bytes);
    ASSERT_EQ(info.has_value(), c.opens) << c.name;
    if (!info) continue;
    EXPECT_EQ(info->InfoFrames, c.infoFrames) << c.name;
    EXPECT_EQ(info->HasInfoFrame, c.infoFrames ? 1u : 0u) << c.name;
  }
  EXPECT_FALSE(GetStreamInfo(std::vector<uint8_t>(kStreamInfoPeekBytes - 1, 0xFF)));
}

TEST(StreamInfoTest, FirstFrameDescribesTheStream) {
  std::vector<uint8_t> bytes(kStreamInfoPeekBytes, 0);
  const uint8_t header[] = {0xFF, 0xF3, 0x80, 0xC0};  // MPEG-2 Layer III 64 kbit/s 22050 Hz mono
  std::copy(header, header + 4, bytes.begin());
  const StreamInfo info = *GetStreamInfo(bytes);
  EXPECT_EQ(info.Channels, 1u);
  EXPECT_EQ(info.SampleRate, 22050u);
  EXPECT_EQ(info.FirstBitrate, 64000u);
  EXPECT_EQ(info.OutputBytes, 576u * 2);
  // Padded frame at 160 kbit/s: (144 x 160000 / 22050) / 2 + 1.
  EXPECT_EQ(info.MaxFrameSize, 523u);
}

struct IndexedStream {
  uint32_t frameCount, totalLength;
  std::vector<uint32_t> offsets;
};

IndexedStream Index(const std::vector<uint8_t>& bytes, int32_t memoryFlag = 1) {
  TempDir dir;
  auto reader = OpenReader(dir.Write("index.mp3", bytes), memoryFlag);
  MpegStream stream(*reader);
  std::vector<uint8_t> first(kStreamInfoPeekBytes);
  reader->Peek(first.data(), kStreamInfoPeekBytes);
  const StreamInfo info = *GetStreamInfo(first);
  const FrameInfo firstFrame = *GetFrameInfo(first, info.SampleRate);
  FrameIndex index;
  EXPECT_TRUE(BuildFrameIndex(stream, info.SampleRate, index));
  EXPECT_EQ(stream.DataPos, 0u);
  EXPECT_EQ(reader->Tell(), stream.DataStart);
  IndexedStream result{index.FrameCount,
                       TotalLengthInFrames(firstFrame.SamplesPerFrame,
                                           EstimateFrameCount(info, firstFrame, stream.DataSize)),
                       {}};
  result.offsets.assign(index.Offsets.get(), index.Offsets.get() + index.FrameCount);
  return result;
}

TEST(FrameIndexTest, ConstantBitrateStream) {
  const std::vector<uint8_t> bytes = CbrStream(1000);
  ASSERT_EQ(bytes.size(), 417959u);
  for (int32_t memoryFlag : {0, 1}) {
    const IndexedStream stream = Index(bytes, memoryFlag);
    EXPECT_EQ(stream.frameCount, 1000u);
    EXPECT_EQ(stream.totalLength, 1152000u);
    EXPECT_EQ(stream.offsets[1], 417u);
    EXPECT_EQ(stream.offsets[999], 417959u - 418);
  }
}

TEST(FrameIndexTest, WalkEndsAtDamageAndCountsACutLastFrame) {
  std::vector<uint8_t> damaged = CbrStream(20);
  damaged[Index(damaged).offsets[10] + 2] = 0xF0;  // bitrate index 15 in frame 10
  EXPECT_EQ(Index(damaged).frameCount, 10u);

  std::vector<uint8_t> cut = CbrStream(20);
  cut.erase(cut.end() - 300, cut.end());
  EXPECT_EQ(Index(cut).frameCount, 20u);

  // A single header with fewer than 4 bytes after the last frame is not a frame.
  std::vector<uint8_t> tail = CbrStream(20);
  tail.insert(tail.end(), {0xFF, 0xFB, 0x90});
  EXPECT_EQ(Index(tail).frameCount, 20u);
}

TEST(FrameIndexTest, InfoFrameCountGivesTheLength) {
  std::vector<uint8_t> bytes = CbrStream(50);
  PutInfoTag(bytes, 36, "Xing", 1, 40);
  IndexedStream stream = Index(bytes);
  EXPECT_EQ(stream.frameCount, 50u);  // the info frame is frame 0 of the index
  // The count leaves out the info frame, which plays as a silent frame.
  EXPECT_EQ(stream.totalLength, 41u * 1152);

  // A frame count no file could hold costs no memory: the index has what the
  // walk found, and the length stays within 32-bit byte counts.
  PutInfoTag(bytes, 36, "Xing", 1, 0xFFFFFFFF);
  stream = Index(bytes);
  EXPECT_EQ(stream.frameCount, 50u);
  EXPECT_EQ(stream.totalLength, UINT32_MAX / 4);
}

}  // namespace
}  // namespace tavrik::mpeg
