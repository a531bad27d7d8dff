#include "mpeg/layer12_decoder.h"

#include <cmath>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "bit_writer.h"
#include "mpeg/stream_info.h"

namespace tavrik::mpeg {
namespace {

using test::BitWriter;

DecodeJob JobFor(const std::vector<uint8_t>& frame) {
  const std::optional<FrameInfo> info = GetFrameInfo(frame, SampleRate(*ParseHeader(frame)));
  DecodeJob job;
  job.header = info->Header;
  job.bitrate = info->Bitrate;
  job.frameSizeInBytes = info->FrameSize;
  job.frameBytes = frame.data();
  job.bytesAvailable = static_cast<uint32_t>(frame.size());
  job.outputBytesPerFrame = info->OutputBytes;
  return job;
}

StreamInfo StreamFor(std::vector<uint8_t> frame) {
  frame.resize(kStreamInfoPeekBytes);
  return *GetStreamInfo(frame);
}

TEST(Layer12DecoderTest, Layer1MonoDequantisesAndSkipsSubband31) {
  // MPEG-1 Layer I, 32 kbit/s, 32 kHz, single channel: 48-byte frames.
  BitWriter writer({0xFF, 0xFF, 0x18, 0xC0});
  for (int sb = 0; sb < 32; ++sb) writer.Put(sb == 0 || sb == 31 ? 3 : 0, 4);  // 4-bit samples
  writer.Put(0, 6).Put(0, 6);  // scale factor index 0 for subbands 0 and 31
  for (int slot = 0; slot < 12; ++slot) {
    writer.Put(slot == 0 ? 15 : 0, 4);  // subband 0
    writer.Put(15, 4);                  // subband 31, never decoded
  }
  const std::vector<uint8_t> frame = writer.Finish(48);

  Layer12Decoder decoder;
  ASSERT_TRUE(decoder.SetUp(StreamFor(frame)));
  ASSERT_EQ(decoder.DecodeSubbands(JobFor(frame)), 12u);
  const float* samples = decoder.SubbandSamples();
  // (15 - 7) x 65536 x 2 / 15 and (0 - 7) x 65536 x 2 / 15.
  EXPECT_NEAR(samples[0], 69905.07, 0.01);
  for (int slot = 1; slot < 12; ++slot) EXPECT_NEAR(samples[slot * 32], -61166.93, 0.01) << slot;
  for (int slot = 0; slot < 12; ++slot) {
    EXPECT_EQ(samples[slot * 32 + 31], 0.0f) << slot;
    EXPECT_EQ(samples[slot * 32 + 1], 0.0f) << slot;
  }
}

TEST(Layer12DecoderTest, Layer2JointStereoCodesUpperSubbandsOnce) {
  // MPEG-1 Layer II, 192 kbit/s, 44.1 kHz, joint stereo with mode extension 0:
  // subbands 4 and up share allocation and samples. Table b (30 subbands).
  BitWriter writer({0xFF, 0xFD, 0xA0, 0x40});
  for (int sb = 0; sb < 4; ++sb) writer.Put(0, 4).Put(0, 4);  // both channels, below the bound
  writer.Put(1, 4);                                           // subband 4: class 1, 3 steps
  for (int sb = 5; sb < 11; ++sb) writer.Put(0, 4);
  for (int sb = 11; sb < 23; ++sb) writer.Put(0, 3);
  for (int sb = 23; sb < 30; ++sb) writer.Put(0, 2);
  writer.Put(2, 2).Put(2, 2);  // one scale factor per channel
  writer.Put(0, 6).Put(3, 6);  // left 65536, right 32768
  writer.Put(2 + 0 * 3 + 1 * 9, 5);  // granule 0: digits 2, 0, 1
  for (int granule = 1; granule < 12; ++granule) writer.Put(13, 5);  // digits 1, 1, 1: zeros
  const std::vector<uint8_t> frame = writer.Finish(626);

  Layer12Decoder decoder;
  ASSERT_TRUE(decoder.SetUp(StreamFor(frame)));
  ASSERT_EQ(decoder.AllocationTable()->name, 'b');
  ASSERT_EQ(decoder.DecodeSubbands(JobFor(frame)), 36u);
  const float* samples = decoder.SubbandSamples();
  const float expected[3] = {1, -1, 0};
  for (int s = 0; s < 3; ++s) {
    EXPECT_NEAR(samples[s * 64 + 8], expected[s] * 65536 * 2 / 3, 0.01) << s;
    EXPECT_NEAR(samples[s * 64 + 9], expected[s] * 32768 * 2 / 3, 0.01) << s;
  }
  for (int slot = 3; slot < 36; ++slot) {
    EXPECT_EQ(samples[slot * 64 + 8], 0.0f) << slot;
    EXPECT_EQ(samples[slot * 64 + 9], 0.0f) << slot;
  }
}

TEST(Layer12DecoderTest, Layer2TableSelection) {
  struct Case {
    uint8_t b1, b2, b3;
    char table;  // 0: no table, the stream does not open
  };
  const Case cases[] = {
      {0xFD, 0x40, 0x00, 'c'},  // 44.1 kHz stereo 64 kbit/s: 32 per channel
      {0xFD, 0x50, 0x00, 0},    // 44.1 kHz stereo 80 kbit/s: 40 per channel
      {0xFD, 0x50, 0xC0, 'a'},  // 44.1 kHz mono 80 kbit/s
      {0xFD, 0xA0, 0x00, 'b'},  // 44.1 kHz stereo 192 kbit/s
      {0xFD, 0xA4, 0x00, 'a'},  // 48 kHz stereo 192 kbit/s
      {0xFD, 0x28, 0xC0, 'd'},  // 32 kHz mono 48 kbit/s
      {0xFD, 0xE8, 0x00, 'b'},  // 32 kHz stereo 384 kbit/s: 192 per channel
      {0xFD, 0xE0, 0xC0, 0},    // mono 384 kbit/s
      {0xF5, 0x80, 0x00, 'l'},  // MPEG-2, 22.05 kHz
      {0xE5, 0x80, 0xC0, 'l'},  // MPEG-2.5
  };
  for (const Case& c : cases) {
    const FrameHeader header = *ParseHeader(std::vector<uint8_t>{0xFF, c.b1, c.b2, c.b3});
    const Layer2AllocationTable* table = SelectLayer2Table(header);
    EXPECT_EQ(table ? table->name : 0, c.table) << int(c.b1) << " " << int(c.b2) << " " << int(c.b3);
  }
}

}  // namespace
}  // namespace tavrik::mpeg
