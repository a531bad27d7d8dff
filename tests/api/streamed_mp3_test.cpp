// An MP3 played through a streaming voice comes out exactly as tavrik-decode
// writes the same file: the refills of the double buffer lose, repeat and
// reorder nothing. The stream is made here by sox and lame.
#ifdef TAVRIK_DECODE_TOOL

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "voice_export_fixture.h"

namespace tavrik::testing {
namespace {

class StreamedMp3 : public VoiceExportTest {
 protected:
  // The shell's command -v exits with 0 only when the tool can be found on PATH. Its output is
  // discarded.
  static bool Have(const char* tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
  }
  // The 16-bit samples of a PCM WAVE file's data chunk.
  static std::vector<int16_t> WaveSamples(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
    // The scan starts at 12 to skip the RIFF header (id, size and form type) and then walks from
    // chunk to chunk.
    size_t at = 12;
    while (at + 8 <= bytes.size()) {
      // The size is read little-endian. The top byte is widened to uint32_t before it is shifted
      // by 24.
      const uint32_t size = bytes[at + 4] | bytes[at + 5] << 8 | bytes[at + 6] << 16 | uint32_t(bytes[at + 7]) << 24;
      if (std::equal(bytes.begin() + at, bytes.begin() + at + 4, "data")) {
        // The count is clamped to the bytes actually present, so a truncated file yields the
        // samples it holds, and an odd trailing byte is dropped.
        std::vector<int16_t> samples(std::min<size_t>(size, bytes.size() - at - 8) / 2);
        for (size_t i = 0; i < samples.size(); ++i)
          samples[i] = static_cast<int16_t>(bytes[at + 8 + 2 * i] | bytes[at + 9 + 2 * i] << 8);
        return samples;
      }
      // RIFF pads odd-sized chunks with one byte, so the next chunk starts after that pad.
      at += 8 + size + (size & 1);
    }
    // A file without a data chunk yields no samples.
    return {};
  }
};

TEST_F(StreamedMp3, PlaysExactlyWhatTavrikDecodeWrites) {
  if (!Have("sox") || !Have("lame")) GTEST_SKIP() << "needs sox and lame";
  ASSERT_EQ(std::system("sox -n -r 44100 -c 2 -b 16 tone.wav synth 1.5 sine 440 sine 660 vol 0.5 2>/dev/null"), 0);
  ASSERT_EQ(std::system("lame --quiet -b 128 tone.wav tone.mp3"), 0);
  ASSERT_EQ(std::system(("'" + std::string(TAVRIK_DECODE_TOOL) + "' --stereo tone.mp3 decoded.wav >/dev/null").c_str()),
            0);
  const std::vector<int16_t> decoded = WaveSamples("decoded.wav");
  const uint32_t frames = static_cast<uint32_t>(decoded.size() / 2);
  ASSERT_GT(frames, 2u * 8820) << "long enough to stream";

  const int32_t sample = TAVRIK_Sample_LoadFile("tone.mp3", 0, nullptr);
  ASSERT_GT(sample, 0);
  ASSERT_EQ(TAVRIK_Sample_GetFileLength(sample), static_cast<int32_t>(frames));
  const int32_t h = Play(sample);
  ASSERT_TRUE(Slot(static_cast<uint32_t>(h)).Has(engine::status::kStreaming));

  // 1000 frames more than the sound are rendered, but only the first frames are compared.
  const Stereo out = RenderStereo(frames + 1000);
  size_t wrong = 0, firstWrong = SIZE_MAX;
  for (uint32_t f = 0; f < frames; ++f) {
    // The decoded samples are interleaved left then right, so frame f sits at 2f and 2f + 1.
    if (out.left[f] != decoded[2 * f] || out.right[f] != decoded[2 * f + 1]) {
      ++wrong;
      firstWrong = std::min<size_t>(firstWrong, f);
    }
  }
  EXPECT_EQ(wrong, 0u) << "first at frame " << firstWrong;
  // The count covers both channels' samples, so more than frames nonzero values means over half of
  // them are not silent.
  const auto heard = std::count_if(decoded.begin(), decoded.end(), [](int16_t s) { return s != 0; });
  EXPECT_GT(heard, static_cast<std::ptrdiff_t>(frames)) << "the comparison holds a tone, not silence";
}

}  // namespace
}  // namespace tavrik::testing

#endif  // TAVRIK_DECODE_TOOL
