#include "mpeg/mpeg_decoder.h"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "decode_support.h"
#include "stream_builder.h"
#include "test_files.h"

namespace tavrik::mpeg {
namespace {

using namespace test;

// Layer II stereo, 32 kHz, 49 frames; Layer II single channel, 49 frames.
const std::string kStereoLayer2 = kVectorsDir + "/conformance/l2-fl10.bit";
const std::string kMonoLayer2 = kVectorsDir + "/conformance/l2-fl13.bit";
const std::string kStereoLayer1 = kVectorsDir + "/conformance/l1-fl8.bit";
const std::string kStereoLayer3 = kVectorsDir + "/conformance/l3-hecommon.bit";

std::vector<int16_t> Slice(const std::vector<int16_t>& pcm, uint32_t channels, uint32_t first, uint32_t count) {
  return std::vector<int16_t>(pcm.begin() + size_t{first} * channels,
                              pcm.begin() + size_t{first + count} * channels);
}

TEST(MpegDecoderTest, LengthAndFormat) {
  TempDir dir;
  OpenedStream cbr = OpenMpeg(dir.Write("cbr.mp3", CbrStream(1000)));
  ASSERT_TRUE(cbr.success);
  EXPECT_EQ(cbr.decoder->GetLength(), 1152000u);
  EXPECT_EQ(cbr.decoder->GetMonoBytes(), 2304000u);
  EXPECT_EQ(cbr.decoder->GetStereoBytes(), 4608000u);

  OpenedStream mono = OpenMpeg(dir.Write("mono.mp3", CbrStream(100, kMpeg2MonoHeader, 144.0 * 64000 / 22050 / 2)));
  ASSERT_TRUE(mono.success);
  EXPECT_EQ(mono.format.wFormatTag, 1);
  EXPECT_EQ(mono.format.nChannels, 1);
  EXPECT_EQ(mono.format.nSamplesPerSec, 22050u);
  EXPECT_EQ(mono.format.wBitsPerSample, 16);
  EXPECT_EQ(mono.format.nBlockAlign, 2);
  EXPECT_EQ(mono.format.nAvgBytesPerSec, 44100u);
  EXPECT_EQ(mono.format.cbSize, 0);
  EXPECT_EQ(mono.decoder->GetLength(), 100u * 576);
}

TEST(MpegDecoderTest, RefusesStreamsItCannotDecode) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  std::vector<uint8_t> xingWithoutCount = CbrStream(10);
  PutInfoTag(xingWithoutCount, 36, "Xing", 0, 10);
  std::vector<uint8_t> freeFormat = CbrStream(10);
  for (size_t i = 0; i + 1 < freeFormat.size(); ++i) {
    if (freeFormat[i] == 0xFF && freeFormat[i + 1] == 0xFB) freeFormat[i + 2] &= 0x0F;
  }
  // 80 kbit/s stereo Layer II has no allocation table; 417-byte frames cut
  // to 300 bytes cannot be read whole.
  const uint8_t layer2At80k[4] = {0xFF, 0xFD, 0x50, 0x00};
  std::vector<uint8_t> cutFirstFrame = CbrStream(1);
  cutFirstFrame.erase(cutFirstFrame.begin() + 300, cutFirstFrame.end());
  std::vector<uint8_t> tooShort = CbrStream(1);
  tooShort.erase(tooShort.begin() + 155, tooShort.end());
  const Case cases[] = {
      {"fewer than 156 bytes of data", tooShort},
      {"xing without count flags", xingWithoutCount},
      {"free format", freeFormat},
      {"layer II 80 kbit/s stereo", CbrStream(10, layer2At80k, 144.0 * 80000 / 44100)},
      {"first frame cut short", cutFirstFrame},
      {"no frame at all", std::vector<uint8_t>(4000, 0x20)},
  };
  TempDir dir;
  for (const Case& c : cases) {
    OpenedStream opened = OpenMpeg(dir.Write("bad.mp3", c.bytes));
    EXPECT_FALSE(opened.success) << c.name;
  }
}

TEST(MpegDecoderTest, ReadsAcrossFramesMatchSequentialDecoding) {
  TAVRIK_NEED_MPEG_VECTORS();
  for (const std::string& path : {kStereoLayer2, kStereoLayer1, kStereoLayer3}) {
    SCOPED_TRACE(path);
    OpenedStream sequential = OpenMpeg(path);
    ASSERT_TRUE(sequential.success);
    const std::vector<int16_t> whole = DecodeAll(*sequential.decoder, 2);
    ASSERT_EQ(whole.size(), size_t{sequential.decoder->GetLength()} * 2);

    // Chunk sizes below, at and above a frame take the copying and the
    // direct paths; every one must give the same samples.
    for (uint32_t chunk : {1u, 383u, 384u, 1152u, 1153u, 5000u}) {
      OpenedStream opened = OpenMpeg(path);
      EXPECT_EQ(DecodeAll(*opened.decoder, 2, chunk), whole) << chunk;
    }

    // Two frames' worth starting two sample frames before a frame boundary.
    const uint32_t spf = SamplesPerFrame(sequential.decoder->GetStreamInfo().Header);
    std::vector<int16_t> out(20);
    OpenedStream opened = OpenMpeg(path);
    EXPECT_EQ(opened.decoder->ReadStereo(out.data(), spf - 2, 10), 40u);
    EXPECT_EQ(out, Slice(whole, 2, spf - 2, 10));
  }
}

TEST(MpegDecoderTest, RandomReadsMatchSequentialDecoding) {
  TAVRIK_NEED_MPEG_VECTORS();
  for (const std::string& path : {kStereoLayer2, kMonoLayer2, kStereoLayer1, kStereoLayer3}) {
    SCOPED_TRACE(path);
    OpenedStream opened = OpenMpeg(path, 0);
    ASSERT_TRUE(opened.success);
    const uint32_t channels = opened.format.nChannels;
    const uint32_t length = opened.decoder->GetLength();
    const std::vector<int16_t> whole = DecodeAll(*OpenMpeg(path).decoder, channels);
    std::mt19937 random(1234);
    std::vector<int16_t> out;
    for (int i = 0; i < 60; ++i) {
      const uint32_t first = random() % length;
      const uint32_t count = std::min<uint32_t>(1 + random() % 5000, length - first);
      out.assign(size_t{count} * channels, 0);
      const uint32_t bytes = channels == 1 ? opened.decoder->ReadMono(out.data(), first, count)
                                           : opened.decoder->ReadStereo(out.data(), first, count);
      ASSERT_EQ(bytes, count * 2 * channels) << first << " " << count;
      ASSERT_EQ(out, Slice(whole, channels, first, count)) << first << " " << count;
    }
  }
}

TEST(MpegDecoderTest, SeekingDecodesThreeFramesOfPreroll) {
  TAVRIK_NEED_MPEG_VECTORS();
  OpenedStream opened = OpenMpeg(kStereoLayer2);
  ASSERT_TRUE(opened.success);
  MpegDecoder& decoder = *opened.decoder;
  const uint32_t spf = 1152;
  std::vector<int16_t> out(spf * 2);
  auto decodesFor = [&](uint32_t frame) {
    const uint64_t before = decoder.GetDecodedFrameCount();
    EXPECT_EQ(decoder.ReadStereo(out.data(), frame * spf, spf), spf * 4) << frame;
    return decoder.GetDecodedFrameCount() - before;
  };
  EXPECT_EQ(decodesFor(0), 0u);  // frame 0 was decoded at construction
  for (uint32_t frame = 1; frame <= 4; ++frame) EXPECT_EQ(decodesFor(frame), 1u);
  EXPECT_EQ(decodesFor(5), 1u);   // continues where the last read stopped
  EXPECT_EQ(decodesFor(5), 0u);   // still in the PCM buffer
  EXPECT_EQ(decodesFor(10), 4u);  // frames 7, 8 and 9, then 10
  EXPECT_EQ(decodesFor(2), 3u);   // frames 0 and 1, then 2
}

TEST(MpegDecoderTest, ReadLimits) {
  TAVRIK_NEED_MPEG_VECTORS();
  OpenedStream opened = OpenMpeg(kStereoLayer2);
  ASSERT_TRUE(opened.success);
  const uint32_t length = opened.decoder->GetLength();
  std::vector<int16_t> out(2000 * 2);
  EXPECT_EQ(opened.decoder->ReadStereo(out.data(), length, 10), 0u);
  EXPECT_EQ(opened.decoder->ReadStereo(out.data(), length + 5000, 10), 0u);
  EXPECT_EQ(opened.decoder->ReadStereo(out.data(), 0, 0), 0u);
  EXPECT_EQ(opened.decoder->ReadMono(out.data(), length - 100, 2000), 200u);
  EXPECT_EQ(opened.decoder->ReadStereo(out.data(), length - 100, 2000), 400u);
}

TEST(MpegDecoderTest, ChannelConversions) {
  TAVRIK_NEED_MPEG_VECTORS();
  OpenedStream stereo = OpenMpeg(kStereoLayer2);
  ASSERT_TRUE(stereo.success);
  const std::vector<int16_t> both = DecodeAll(*stereo.decoder, 2);
  const std::vector<int16_t> mixed = DecodeAll(*OpenMpeg(kStereoLayer2).decoder, 1);
  ASSERT_EQ(mixed.size() * 2, both.size());
  size_t oddNegativeSums = 0;
  for (size_t i = 0; i < mixed.size(); ++i) {
    const int sum = both[2 * i] + both[2 * i + 1];
    // An arithmetic shift: -3 and 0 give -2, where a division would give -1.
    ASSERT_EQ(mixed[i], sum >> 1) << i;
    oddNegativeSums += sum < 0 && (sum & 1);
  }
  EXPECT_GT(oddNegativeSums, 100u);

  OpenedStream mono = OpenMpeg(kMonoLayer2);
  ASSERT_TRUE(mono.success);
  const std::vector<int16_t> single = DecodeAll(*mono.decoder, 1);
  const std::vector<int16_t> doubled = DecodeAll(*OpenMpeg(kMonoLayer2).decoder, 2);
  ASSERT_EQ(doubled.size(), single.size() * 2);
  for (size_t i = 0; i < single.size(); ++i) {
    ASSERT_EQ(doubled[2 * i], single[i]);
    ASSERT_EQ(doubled[2 * i + 1], single[i]);
  }
}

TEST(MpegDecoderTest, DamagedAndTruncatedStreams) {
  TAVRIK_NEED_MPEG_VECTORS();
  const std::vector<uint8_t> good = ReadFile(kStereoLayer2);
  OpenedStream reference = OpenMpeg(kStereoLayer2);
  const std::vector<int16_t> whole = DecodeAll(*reference.decoder, 2);
  const uint32_t frameBytes = reference.decoder->GetFrameOffset(1);
  const uint32_t spf = 1152;
  TempDir dir;

  // Frame 10's header damaged: the index ends there, the length does not.
  std::vector<uint8_t> damaged = good;
  damaged[10 * frameBytes + 2] |= 0xF0;
  OpenedStream opened = OpenMpeg(dir.Write("damaged.mp2", damaged));
  ASSERT_TRUE(opened.success);
  EXPECT_EQ(opened.decoder->GetFrameCount(), 10u);
  EXPECT_EQ(opened.decoder->GetLength(), reference.decoder->GetLength());
  std::vector<int16_t> out(size_t{spf} * 4 * 2);
  // A read that reaches the damaged frame fails as a whole...
  EXPECT_EQ(opened.decoder->ReadStereo(out.data(), 8 * spf, 3 * spf), 0u);
  // ...though the frames before it were written.
  EXPECT_EQ(Slice(out, 2, 0, 2 * spf), Slice(whole, 2, 8 * spf, 2 * spf));
  EXPECT_EQ(opened.decoder->ReadStereo(out.data(), 10 * spf, spf), 0u);
  EXPECT_EQ(opened.decoder->ReadStereo(out.data(), 20 * spf, spf), 0u);  // beyond the index
  // The frames before the damage still read, also after those failures.
  EXPECT_EQ(opened.decoder->ReadStereo(out.data(), 9 * spf, spf), spf * 4);
  EXPECT_EQ(Slice(out, 2, 0, spf), Slice(whole, 2, 9 * spf, spf));

  // Cut after 20 whole frames: the read ends short at the end of the data.
  std::vector<uint8_t> cut(good.begin(), good.begin() + 20 * frameBytes);
  opened = OpenMpeg(dir.Write("cut.mp2", cut));
  ASSERT_TRUE(opened.success);
  EXPECT_EQ(opened.decoder->GetFrameCount(), 20u);
  EXPECT_EQ(opened.decoder->ReadStereo(out.data(), 18 * spf, 4 * spf), 2 * spf * 4);
  EXPECT_EQ(Slice(out, 2, 0, 2 * spf), Slice(whole, 2, 18 * spf, 2 * spf));
}

TEST(MpegDecoderTest, FramesWithoutTheirBitReservoirPlaySilence) {
  TAVRIK_NEED_MPEG_VECTORS();
  // This stream was cut out of a longer one: its first two frames' main data
  // begins before the file does. They play as silence, whatever the PCM
  // buffer or the caller's buffer held before.
  OpenedStream opened = OpenMpeg(kVectorsDir + "/conformance/l3-sin1k0db.bit");
  ASSERT_TRUE(opened.success);
  const uint32_t spf = 1152;
  std::vector<int16_t> out(size_t{spf} * 3 * 2, 0x5555);
  ASSERT_EQ(opened.decoder->ReadStereo(out.data(), 10 * spf, spf), spf * 4);
  ASSERT_NE(std::count(out.begin(), out.begin() + spf * 2, 0), spf * 2);  // a loud sine
  for (uint32_t count : {spf, 3 * spf}) {  // through the PCM buffer, then decoded in place
    std::fill(out.begin(), out.end(), 0x5555);
    ASSERT_EQ(opened.decoder->ReadStereo(out.data(), 0, count), count * 4);
    const uint32_t silentSamples = std::min(count, 2 * spf) * 2;
    EXPECT_EQ(std::count(out.begin(), out.begin() + silentSamples, 0), silentSamples) << count;
  }
}

TEST(MpegDecoderTest, FramesOfAnotherLayerPlaySilence) {
  // Layer I frames (384 sample frames) with a Layer II frame (1152) among
  // them: decoded as it stands, it would write three frames' worth into a
  // caller's buffer sized for one.
  const uint8_t layer1[4] = {0xFF, 0xFF, 0x40, 0x00};  // 128 kbit/s, 44.1 kHz: 136-byte frames
  std::vector<uint8_t> bytes = CbrStream(20, layer1, 136.0);
  const uint8_t layer2[4] = {0xFF, 0xFD, 0x10, 0x00};  // 32 kbit/s: 104 bytes
  std::vector<uint8_t> foreign(104, 0);
  std::copy(layer2, layer2 + 4, foreign.begin());
  bytes.insert(bytes.begin() + 5 * 136, foreign.begin(), foreign.end());
  TempDir dir;
  OpenedStream opened = OpenMpeg(dir.Write("mixed.mp1", bytes));
  ASSERT_TRUE(opened.success);
  EXPECT_EQ(opened.decoder->GetFrameCount(), 21u);
  std::vector<int16_t> out(400 * 2, 0x5555);  // exactly the size asked for
  EXPECT_EQ(opened.decoder->ReadStereo(out.data(), 5 * 384, 400), 400u * 4);
  EXPECT_EQ(std::count(out.begin(), out.end(), 0), 800);
}

// Streamed from the file, one small frame after another must not cost a
// FileRead and a FileSeek each: the reader's read-ahead serves them, and the
// samples are those of the stream read from memory.
TEST(MpegDecoderTest, SequentialDecodingFromTheFileCostsFarFewerFileCallsThanFrames) {
  TAVRIK_NEED_MPEG_VECTORS();
  const std::string path = kVectorsDir + "/conformance/M2L3_noise.bit";
  const std::vector<int16_t> fromMemory = DecodeAll(*OpenMpeg(path).decoder, 2);
  tavrik::test::ResetRecord();
  OpenedStream opening = OpenMpeg(path, 0, tavrik::test::CountingCallbacks());
  ASSERT_TRUE(opening.success);
  const int callsAtOpen = tavrik::test::Record().Reads + tavrik::test::Record().Seeks;
  const uint32_t frameCount = opening.decoder->GetLength() / 576;  // MPEG-2 Layer III
  ASSERT_GT(frameCount, 300u);
  EXPECT_EQ(DecodeAll(*opening.decoder, 2, 1152), fromMemory);
  const int callsWhileDecoding = tavrik::test::Record().Reads + tavrik::test::Record().Seeks - callsAtOpen;
  EXPECT_LT(callsWhileDecoding, static_cast<int>(frameCount / 50)) << frameCount << " frames";
  tavrik::test::ResetRecord();
}

TEST(MpegDecoderTest, FailingFileOperationsNeverPassForSamples) {
  TAVRIK_NEED_MPEG_VECTORS();
  // Streamed from the file, each read or seek in turn fails once. Opening
  // may fail; once open, every read returns either 0 or exactly the samples
  // of an undisturbed decode.
  TempDir dir;
  const std::vector<uint8_t> stream = ReadFile(kMonoLayer2);
  // Twenty copies make a file of several read-ahead windows, so reads fail
  // while streaming, not only while opening.
  std::vector<uint8_t> copies;
  for (int copy = 0; copy < 20; ++copy) copies.insert(copies.end(), stream.begin(), stream.end());
  const std::string path = dir.Write("long.mp2", copies);
  const std::vector<int16_t> whole = DecodeAll(*OpenMpeg(path).decoder, 1);
  for (bool failSeek : {false, true}) {
    tavrik::test::ResetRecord();
    DecodeAll(*OpenMpeg(path, 0, tavrik::test::CountingCallbacks()).decoder, 1, 3000);
    const int callCount = failSeek ? tavrik::test::Record().Seeks : tavrik::test::Record().Reads;
    int opened = 0, failedReads = 0;
    for (int step = 1; step <= callCount; ++step) {
      SCOPED_TRACE(std::string(failSeek ? "seek " : "read ") + std::to_string(step));
      tavrik::test::ResetRecord();
      (failSeek ? tavrik::test::Record().FailSeekNumber : tavrik::test::Record().ShortReadNumber) = step;
      OpenedStream opening = OpenMpeg(path, 0, tavrik::test::CountingCallbacks());
      if (!opening.success) continue;
      ++opened;
      std::vector<int16_t> out(3000);
      for (uint32_t first = 0; first < whole.size(); first += 3000) {
        const uint32_t count = std::min<uint32_t>(3000, static_cast<uint32_t>(whole.size()) - first);
        const uint32_t bytes = opening.decoder->ReadMono(out.data(), first, count);
        if (bytes == 0) {
          ++failedReads;
          continue;
        }
        ASSERT_EQ(bytes, count * 2);
        ASSERT_EQ(std::vector<int16_t>(out.begin(), out.begin() + count), Slice(whole, 1, first, count));
      }
    }
    EXPECT_GT(opened, callCount / 3);
    // Sequential streaming never seeks; only the refills can fail it.
    if (!failSeek) {
      EXPECT_GT(failedReads, 2);
    }
  }
  tavrik::test::ResetRecord();
}

}  // namespace
}  // namespace tavrik::mpeg
