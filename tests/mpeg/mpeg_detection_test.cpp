// Format detection of raw MPEG streams and of MPEG audio inside RIFF WAVE
// (format tag 0x55), through the SoundObject a sample load makes.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "decode_support.h"
#include "detection/format_detection.h"
#include "source/sound_object.h"
#include "stream_builder.h"
#include "wave_bytes.h"

namespace tavrik::mpeg {
namespace {

using namespace test;
using tavrik::test::Chunk;
using tavrik::test::FmtBody;
using tavrik::test::Join;
using tavrik::test::Le16;
using tavrik::test::Riff;

const std::string kLayer3 = kVectorsDir + "/conformance/l3-hecommon.bit";

// The "fmt " body of MPEG Layer III in WAVE: the WAVEFORMATEX part with
// block align 1, then the 12-byte MPEGLAYER3WAVEFORMAT extension.
std::vector<uint8_t> MpegWave(const std::vector<uint8_t>& data) {
  const std::vector<uint8_t> fmt = Join({FmtBody(0x55, 2, 44100, 0, 1), Le16(12), Le16(1), std::vector<uint8_t>(4, 0),
                                         Le16(418), Le16(1), Le16(1393)});
  return Riff({Chunk("fmt ", fmt), Chunk("LIST", std::vector<uint8_t>(26, 'x')), Chunk("data", data)});
}

std::vector<int16_t> DecodeSound(source::SoundObject& sound) {
  std::vector<int16_t> pcm(size_t{sound.GetLength()} * 2);
  EXPECT_EQ(sound.ReadStereo(pcm.data(), 0, sound.GetLength()), sound.GetStereoBytes());
  return pcm;
}

TEST(MpegDetectionTest, RawStreamAndWaveGiveTheSameSamples) {
  TAVRIK_NEED_MPEG_VECTORS();
  const std::vector<uint8_t> stream = ReadFile(kLayer3);
  TempDir dir;
  source::SoundObject raw;
  ASSERT_TRUE(source::OpenSound(raw, dir.Write("music.mp3", stream).c_str(), 1, source::DefaultCallbacks()));
  source::SoundObject wave;
  ASSERT_TRUE(source::OpenSound(wave, dir.Write("music.wav", MpegWave(stream)).c_str(), 0, source::DefaultCallbacks()));

  for (source::SoundObject* sound : {&raw, &wave}) {
    const source::PcmFormat& format = *sound->GetFormat();
    EXPECT_EQ(format.wFormatTag, 1);
    EXPECT_EQ(format.nChannels, 2);
    EXPECT_EQ(format.nSamplesPerSec, 44100u);
    EXPECT_EQ(format.wBitsPerSample, 16);
  }
  EXPECT_EQ(wave.GetLength(), raw.GetLength());
  EXPECT_EQ(DecodeSound(wave), DecodeSound(raw));
}

TEST(MpegDetectionTest, WaveDataMustBeginWithAFrame) {
  TAVRIK_NEED_MPEG_VECTORS();
  // Over RIFF WAVE there is no sync search and no tag search, and a WAVE file
  // whose MPEG decoder fails is not tried as anything else.
  std::vector<uint8_t> stream = ReadFile(kLayer3);
  std::vector<uint8_t> shifted(3, 0);
  shifted.insert(shifted.end(), stream.begin(), stream.end());
  TempDir dir;
  source::SoundObject wave;
  EXPECT_FALSE(source::OpenSound(wave, dir.Write("shifted.wav", MpegWave(shifted)).c_str(), 1, source::DefaultCallbacks()));
  EXPECT_FALSE(wave.IsValid());
  // The same bytes as a raw stream: the sync search finds the first frame.
  source::SoundObject raw;
  EXPECT_TRUE(source::OpenSound(raw, dir.Write("shifted.mp3", shifted).c_str(), 1, source::DefaultCallbacks()));
}

// A frame header in other data, with no frame after it, is not an MPEG
// stream; a stream of two frames is.
TEST(MpegDetectionTest, AHeaderWithoutAFrameAfterItIsNotAStream) {
  const double frameBytes = 72.0 * 64000 / 22050;
  std::vector<uint8_t> data(8000, 0);
  const std::vector<uint8_t> frame = CbrStream(1, kMpeg2MonoHeader, frameBytes);
  std::copy(frame.begin(), frame.end(), data.begin() + 100);
  TempDir dir;
  source::SoundObject lone;
  EXPECT_FALSE(source::OpenSound(lone, dir.Write("data.bin", data).c_str(), 1, source::DefaultCallbacks()));
  for (uint32_t frameCount : {2u, 5u}) {
    source::SoundObject stream;
    ASSERT_TRUE(source::OpenSound(stream, dir.Write("short.mp3", CbrStream(frameCount, kMpeg2MonoHeader, frameBytes)).c_str(),
                                  1, source::DefaultCallbacks()));
    EXPECT_EQ(stream.GetLength(), 576u * frameCount);
  }
}

}  // namespace
}  // namespace tavrik::mpeg
