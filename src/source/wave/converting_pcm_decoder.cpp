/*
 * Turns each source frame into a 16-bit stereo pair and writes it out as mono or stereo. ReadMono
 * and ReadStereo both go through ConvertFrames, which positions the container at the first frame,
 * reads whole frames into Scratch a buffer at a time and hands each converted frame to a writer
 * lambda. ConvertFrame chooses by channel count: mono repeats one sample, stereo converts each
 * side, and wider files weight LoadSample values with Downmix and round once.
 */
#include "source/wave/converting_pcm_decoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "source/wave/pcm_frame_reader.h"

namespace tavrik::source {
namespace {

// Frames are read a scratch buffer at a time: in file mode every read is a
// call of the caller's FileRead.
constexpr uint32_t kScratchBytes = 16384;

int16_t ClampTo16(int64_t value) { return static_cast<int16_t>(std::clamp<int64_t>(value, -32768, 32767)); }

// Round to nearest, ties to even (what lrint does in the default rounding
// mode); NaN is silence.
int16_t RoundTo16(double value) {
  if (std::isnan(value)) return 0;
  // Clamping before rounding keeps the cast in range: 40000.4 becomes 32767.
  return static_cast<int16_t>(std::nearbyint(std::clamp(value, -32768.0, 32767.0)));
}

int32_t LoadInt24(const uint8_t* bytes) {
  // Shifted up to the top of 32 bits and back down for the sign.
  const uint32_t raw = (uint32_t{bytes[0]} << 8) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 24);
  // Bytes 00 00 80 build raw 0x80000000, and the arithmetic shift gives -8388608.
  return static_cast<int32_t>(raw) >> 8;
}

void StoreSample(uint8_t* bytes, int16_t sample) { std::memcpy(bytes, &sample, 2); }

}  // namespace

ConvertingPcmDecoder::ConvertingPcmDecoder(WaveContainer& container, const PcmLayout& layout)
    : Int16OutputDecoder(container), Layout(layout), BytesPerFrame(layout.BytesPerFrame()) {
  if (Layout.ChannelCount > 2) Downmix = MakeStereoDownmix(Layout.ChannelCount, Layout.ChannelMask);
  // Scratch holds as many whole frames as fit in kScratchBytes, and at least one: 64-byte frames
  // give 256 of them, and a frame wider than 16384 bytes still gets one.
  Scratch.resize(std::max(kScratchBytes / BytesPerFrame, 1u) * BytesPerFrame);
}

// Integer samples keep their exact value: the 16-bit result is the nearest
// one, halves rounded up, as an integer shift with rounding gives it.
int16_t ConvertingPcmDecoder::LoadSample16(const uint8_t* sample) const {
  switch (Layout.Encoding) {
    case SampleEncoding::UnsignedInteger:
      // 0 maps to -32768, 0x80 to 0 and 255 to 32512.
      return static_cast<int16_t>((int32_t{sample[0]} - 128) * 256);
    case SampleEncoding::SignedInteger:
      if (Layout.BytesPerSample == 2) return static_cast<int16_t>(LoadLe16(sample));
      // Adding half of the dropped 8 bits rounds halves up: 192 gives (192 + 128) >> 8 = 1, and
      // 8388607 gives 32768, which ClampTo16 brings back to 32767.
      if (Layout.BytesPerSample == 3) return ClampTo16((int64_t{LoadInt24(sample)} + 128) >> 8);
      // The sum is formed in 64 bits, so 2147483647 + 32768 cannot overflow before the shift.
      return ClampTo16((int64_t{static_cast<int32_t>(LoadLe32(sample))} + 32768) >> 16);
    case SampleEncoding::Float:
      // Float goes through the unrounded value so it is rounded with ties to even.
      return RoundTo16(LoadSample(sample));
  }
  // Reached only for an encoding outside the three cases.
  return 0;
}

double ConvertingPcmDecoder::LoadSample(const uint8_t* sample) const {
  switch (Layout.Encoding) {
    case SampleEncoding::UnsignedInteger:
      return (int32_t{sample[0]} - 128) * 256.0;
    case SampleEncoding::SignedInteger:
      if (Layout.BytesPerSample == 2) return static_cast<int16_t>(LoadLe16(sample));
      // The same scale as LoadSample16 without rounding: 192 gives 0.75.
      if (Layout.BytesPerSample == 3) return LoadInt24(sample) / 256.0;
      return static_cast<int32_t>(LoadLe32(sample)) / 65536.0;
    case SampleEncoding::Float:
      if (Layout.BytesPerSample == 4) {
        float value;
        std::memcpy(&value, sample, 4);
        // Full scale 1.0 gives 32768, which RoundTo16 clamps to 32767.
        return value * 32768.0;
      } else {
        double value;
        std::memcpy(&value, sample, 8);
        return value * 32768.0;
      }
  }
  return 0;
}

ConvertingPcmDecoder::StereoFrame ConvertingPcmDecoder::ConvertFrame(const uint8_t* frame) const {
  if (Layout.ChannelCount == 1) {
    const int16_t sample = LoadSample16(frame);
    return {sample, sample};
  }
  if (Layout.ChannelCount == 2) return {LoadSample16(frame), LoadSample16(frame + Layout.BytesPerSample)};
  // Wider files need one Downmix pair per channel, which the constructor builds; sums stay in
  // double and are rounded once.
  double left = 0, right = 0;
  for (uint32_t channel = 0; channel < Layout.ChannelCount; ++channel) {
    const double sample = LoadSample(frame + channel * Layout.BytesPerSample);
    left += Downmix[channel].Left * sample;
    right += Downmix[channel].Right * sample;
  }
  return {RoundTo16(left), RoundTo16(right)};
}

template <class Write>
void ConvertingPcmDecoder::ConvertFrames(uint32_t firstFrame, uint32_t frameCount, Write write) {
  // The byte offset is computed in 64 bits and saturates at UINT32_MAX.
  PositionAtByte(DataContainer, uint64_t{firstFrame} * BytesPerFrame);
  const uint32_t framesPerRead = static_cast<uint32_t>(Scratch.size() / BytesPerFrame);
  for (uint32_t done = 0; done < frameCount;) {
    const uint32_t asked = std::min(framesPerRead, frameCount - done);
    // After a short read only whole frames are converted: 10 bytes of 4-byte frames give 2 frames,
    // and the rest of this block is silence.
    const uint32_t wholeFrames = DataContainer.ReadData(Scratch.data(), asked * BytesPerFrame) / BytesPerFrame;
    for (uint32_t i = 0; i < asked; ++i) {
      write(done + i, i < wholeFrames ? ConvertFrame(Scratch.data() + size_t{i} * BytesPerFrame) : StereoFrame{0, 0});
    }
    done += asked;
  }
}

uint32_t ConvertingPcmDecoder::ReadMono(void* out, uint32_t firstFrame, uint32_t frameCount) {
  if (frameCount == 0) return 0;
  auto* bytes = static_cast<uint8_t*>(out);
  const bool monoSource = Layout.ChannelCount == 1;
  ConvertFrames(firstFrame, frameCount, [&](uint32_t i, StereoFrame frame) {
    // Arithmetic shift of the signed sum, as the 16-bit decoder mixes.
    StoreSample(bytes + 2 * size_t{i},
                monoSource ? frame.Left : static_cast<int16_t>((int32_t{frame.Left} + frame.Right) >> 1));
  });
  // The full size is reported even when the data ran out, since missing frames were written as
  // silence.
  return 2 * frameCount;
}

uint32_t ConvertingPcmDecoder::ReadStereo(void* out, uint32_t firstFrame, uint32_t frameCount) {
  if (frameCount == 0) return 0;
  auto* bytes = static_cast<uint8_t*>(out);
  ConvertFrames(firstFrame, frameCount, [&](uint32_t i, StereoFrame frame) {
    StoreSample(bytes + 4 * size_t{i}, frame.Left);
    StoreSample(bytes + 4 * size_t{i} + 2, frame.Right);
  });
  return 4 * frameCount;
}

// A trailing partial frame is not counted.
uint32_t ConvertingPcmDecoder::GetLength() { return DataContainer.DataSize / BytesPerFrame; }

}  // namespace tavrik::source
