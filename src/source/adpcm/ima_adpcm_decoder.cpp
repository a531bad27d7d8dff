#include "source/adpcm/ima_adpcm_decoder.h"

#include <algorithm>

#include "source/wave/wave_format.h"

namespace tavrik::source {
namespace {

constexpr uint32_t kSamplesPerBlockOffset = 18;
constexpr uint32_t kHeaderBytesPerChannel = 4;
constexpr int kMaxStepIndex = 88;

constexpr int16_t kStepTable[kMaxStepIndex + 1] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

constexpr int kIndexAdjust[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

struct ChannelState {
  int32_t Predictor;
  int32_t StepIndex;

  int16_t Expand(uint32_t code) {
    const int32_t step = kStepTable[StepIndex];
    int32_t diff = step >> 3;
    if (code & 1) diff += step >> 2;
    if (code & 2) diff += step >> 1;
    if (code & 4) diff += step;
    Predictor = std::clamp(code & 8 ? Predictor - diff : Predictor + diff, -32768, 32767);
    StepIndex = std::clamp(StepIndex + kIndexAdjust[code & 7], 0, kMaxStepIndex);
    return static_cast<int16_t>(Predictor);
  }
};

// Two samples from one byte, low nibble first.
void ExpandByte(ChannelState& state, uint8_t byte, int16_t* out) {
  out[0] = state.Expand(byte & 0x0F);
  out[1] = state.Expand(byte >> 4);
}

}  // namespace

ImaAdpcmDecoder::ImaAdpcmDecoder(PcmFormat& format, bool& success, Container& container)
    : AdpcmBlockDecoder(container) {
  success = false;
  const uint8_t* formatBlock = container.GetFormat();
  if (formatBlock == nullptr) return;
  const uint32_t channelCount = LoadLe16(formatBlock + kChannelCountOffset);
  const uint32_t samplesPerBlock = LoadLe16(formatBlock + kSamplesPerBlockOffset);
  if (channelCount != 1 && channelCount != 2) return;
  // The codes come in runs of 8 samples per channel after the header sample;
  // any other count leaves a block that is not whole runs.
  if (samplesPerBlock == 0 || (samplesPerBlock - 1) % 8 != 0) return;
  const uint32_t blockSizeInBytes = channelCount * ((samplesPerBlock + 7) >> 1);
  success = Start(format, channelCount, samplesPerBlock, blockSizeInBytes,
                  LoadLe32(formatBlock + kSampleRateOffset));
}

bool ImaAdpcmDecoder::DecodeBlock(const uint8_t* block, int16_t* const samples[2]) {
  ChannelState states[2];
  for (uint32_t channel = 0; channel < ChannelCount; ++channel) {
    const uint8_t* header = block + channel * kHeaderBytesPerChannel;
    // The reserved byte must be 0: with it the index reads as one 16-bit value.
    if (header[2] > kMaxStepIndex || header[3] != 0) return false;
    states[channel] = {static_cast<int16_t>(LoadLe16(header)), header[2]};
  }
  for (uint32_t channel = 0; channel < ChannelCount; ++channel) {
    samples[channel][0] = static_cast<int16_t>(states[channel].Predictor);
  }

  const uint8_t* codes = block + ChannelCount * kHeaderBytesPerChannel;
  if (ChannelCount == 1) {
    for (uint32_t i = 0; i < (SamplesPerBlock - 1) / 2; ++i) ExpandByte(states[0], codes[i], samples[0] + 1 + 2 * i);
    return true;
  }
  // Stereo: 4 bytes (8 samples) of the left channel, then 4 of the right.
  for (uint32_t run = 0; run < (SamplesPerBlock - 1) / 8; ++run) {
    for (uint32_t channel = 0; channel < 2; ++channel) {
      int16_t* out = samples[channel] + 1 + 8 * run;
      for (uint32_t i = 0; i < 4; ++i) ExpandByte(states[channel], codes[i], out + 2 * i);
      codes += 4;
    }
  }
  return true;
}

// A short block still opens with its whole header (one frame); each whole
// run of 4 code bytes per channel after it holds 8 frames. Bytes of a run
// cut short are left out, as sox leaves them out.
uint32_t ImaAdpcmDecoder::FramesInShortBlock(uint32_t byteCount) const {
  const uint32_t headerBytes = ChannelCount * kHeaderBytesPerChannel;
  if (byteCount < headerBytes) return 0;
  return 1 + 8 * ((byteCount - headerBytes) / (4 * ChannelCount));
}

}  // namespace tavrik::source
