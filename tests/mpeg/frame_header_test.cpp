#include "mpeg/frame_header.h"

#include <array>
#include <cstdint>

#include <gtest/gtest.h>

namespace tavrik::mpeg {
namespace {

using Bytes = std::array<uint8_t, 4>;

TEST(FrameHeaderTest, ParsesEveryField) {
  // MPEG-1 Layer II, CRC present, 192 kbit/s (index 10), 32 kHz, padded,
  // joint stereo with mode extension 2.
  const std::optional<FrameHeader> header = ParseHeader(Bytes{0xFF, 0xFC, 0xAA, 0x60});
  ASSERT_TRUE(header);
  EXPECT_EQ(header->Version, 1u);
  EXPECT_EQ(header->Layer, 2u);
  EXPECT_EQ(header->HasCrc, 1u);
  EXPECT_EQ(header->BitrateIndex, 10u);
  EXPECT_EQ(header->SampleRateIndex, 2u);
  EXPECT_EQ(header->Padding, 1u);
  EXPECT_EQ(header->Mode, kModeJointStereo);
  EXPECT_EQ(header->ModeExtension, 2u);
  EXPECT_EQ(Bitrate(*header), 192000u);
  EXPECT_EQ(SampleRate(*header), 32000u);
}

TEST(FrameHeaderTest, VersionFromSyncNibble) {
  struct Case {
    uint8_t b1;
    uint32_t version;
  };
  // 0xE_ is MPEG-2.5 even with bit 3 set, which the standard leaves reserved.
  for (const Case& c : {Case{0xFB, 1}, Case{0xF3, 2}, Case{0xE3, 3}, Case{0xEB, 3}}) {
    const std::optional<FrameHeader> header = ParseHeader(Bytes{0xFF, c.b1, 0x40, 0xC0});
    ASSERT_TRUE(header) << int(c.b1);
    EXPECT_EQ(header->Version, c.version) << int(c.b1);
    EXPECT_EQ(header->Layer, 3u);
  }
}

TEST(FrameHeaderTest, RejectsInvalidHeaders) {
  const Bytes rejected[] = {
      {0xFE, 0xFB, 0x90, 0x40},  // no sync byte
      {0xFF, 0xDB, 0x90, 0x40},  // upper nibble neither 0xF nor 0xE
      {0xFF, 0xFB, 0x00, 0x40},  // bitrate index 0: free format
      {0xFF, 0xFB, 0xF0, 0x40},  // bitrate index 15
      {0xFF, 0xFB, 0x9C, 0x40},  // sample-rate index 3
      {0xFF, 0xF9, 0x90, 0x40},  // layer code 0
      {0xFF, 0xE8, 0x90, 0x40},  // MPEG-2.5 sync with layer code 0
  };
  for (const Bytes& bytes : rejected) {
    EXPECT_FALSE(ParseHeader(bytes)) << int(bytes[0]) << " " << int(bytes[1]) << " " << int(bytes[2]);
  }
  EXPECT_FALSE(ParseHeader(std::span<const uint8_t>(rejected[0].data(), 3)));
}

TEST(FrameHeaderTest, FrameSizesAndSamples) {
  struct Case {
    Bytes bytes;
    uint32_t streamSampleRate;
    uint32_t frameSize;
    uint32_t samplesPerFrame;
    uint32_t outputBytes;
  };
  const Case cases[] = {
      {{0xFF, 0xFB, 0x90, 0x40}, 44100, 417, 1152, 4608},  // MPEG-1 Layer III 128k
      {{0xFF, 0xFB, 0x92, 0x40}, 44100, 418, 1152, 4608},  // padded
      {{0xFF, 0xF3, 0x80, 0xC0}, 22050, 208, 576, 1152},   // MPEG-2 Layer III 64k mono
      {{0xFF, 0xF3, 0x82, 0xC0}, 22050, 209, 576, 1152},
      {{0xFF, 0xFF, 0xE0, 0x00}, 44100, 484, 384, 1536},   // Layer I 448k: (12*448000/44100)*4
      {{0xFF, 0xFF, 0xE2, 0x00}, 44100, 488, 384, 1536},   // padding is a 4-byte slot
      {{0xFF, 0xFD, 0xA4, 0x00}, 48000, 576, 1152, 4608},  // Layer II 192k at 48 kHz
      {{0xFF, 0xE3, 0x84, 0xC0}, 12000, 384, 576, 1152},   // MPEG-2.5 64k at 12 kHz
      // A later frame is sized with the stream's rate, not its own.
      {{0xFF, 0xFB, 0x90, 0x40}, 48000, 384, 1152, 4608},
  };
  for (const Case& c : cases) {
    const std::optional<FrameInfo> info = GetFrameInfo(c.bytes, c.streamSampleRate);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->FrameSize, c.frameSize) << int(c.bytes[1]) << " " << int(c.bytes[2]);
    EXPECT_EQ(info->SamplesPerFrame, c.samplesPerFrame);
    EXPECT_EQ(info->OutputBytes, c.outputBytes);
  }
}

TEST(FrameHeaderTest, DataOffsetCoversCrcAndSideInformation) {
  struct Case {
    Bytes bytes;
    uint32_t offset;
  };
  const Case cases[] = {
      {{0xFF, 0xFB, 0x90, 0x40}, 36},  // MPEG-1 Layer III stereo
      {{0xFF, 0xFA, 0x90, 0x40}, 38},  // with CRC
      {{0xFF, 0xFB, 0x90, 0xC0}, 21},  // single channel
      {{0xFF, 0xF3, 0x80, 0xC0}, 13},  // MPEG-2 single channel
      {{0xFF, 0xF3, 0x80, 0x00}, 21},  // MPEG-2 stereo
      {{0xFF, 0xFC, 0x90, 0x00}, 6},   // Layer II with CRC: no side information
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FrameDataOffset(*ParseHeader(c.bytes)), c.offset) << int(c.bytes[1]) << " " << int(c.bytes[3]);
  }
}

}  // namespace
}  // namespace tavrik::mpeg
