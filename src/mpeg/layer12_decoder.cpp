#include "mpeg/layer12_decoder.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "mpeg/bit_reader.h"
#include "mpeg/synthesis.h"

namespace tavrik::mpeg {
namespace {

constexpr uint32_t kMaxEntries = 64;  // 32 subbands x 2 channels

// Steps of the Layer II quantisation classes 1..17.
constexpr uint32_t kLayer2Steps[kLayer2ClassCount] = {
    0, 3, 5, 7, 9, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 16383, 32767, 65535};
// Bits of one triplet: a grouped code for 3, 5 and 9 steps, else three codes.
constexpr uint32_t kLayer2TripletBits[kLayer2ClassCount] = {
    0, 5, 7, 9, 10, 12, 15, 18, 21, 24, 27, 30, 33, 36, 39, 42, 45, 48};

constexpr bool IsGrouped(uint32_t quantClass) {
  return quantClass == 1 || quantClass == 2 || quantClass == 4;
}

// Built once for every decoder: they depend on nothing but constants.
struct Layer12Tables {
  // The standard's scale factors 2 x 2^(-i/3) times 32768, which puts the
  // subband samples on the 16-bit scale the synthesis expects.
  float scaleFactors[64];
  float layer1Factors[17];  // nb = 2..16 sample bits: 2 / (2^nb - 1)
  float layer2Factors[kLayer2ClassCount];  // 2 / steps
  // Grouped codes split into three digits, each centred: d - (steps - 1) / 2.
  int8_t grouping3[32][3];
  int8_t grouping5[128][3];
  int8_t grouping9[1024][3];

  Layer12Tables() {
    for (int i = 0; i < 64; ++i) scaleFactors[i] = static_cast<float>(65536.0 * std::pow(2.0, -i / 3.0));
    for (uint32_t bits = 0; bits < 17; ++bits) {
      layer1Factors[bits] = bits < 2 ? 0.0f : static_cast<float>(2.0 / ((1u << bits) - 1.0));
    }
    for (uint32_t c = 0; c < kLayer2ClassCount; ++c) {
      layer2Factors[c] = c == 0 ? 0.0f : static_cast<float>(2.0 / kLayer2Steps[c]);
    }
    FillGrouping(grouping3, 32, 3);
    FillGrouping(grouping5, 128, 5);
    FillGrouping(grouping9, 1024, 9);
  }

  // Codes above steps^3 - 1 are not produced by encoders; taking each digit
  // modulo the base keeps them in range.
  static void FillGrouping(int8_t (*table)[3], uint32_t codeCount, uint32_t steps) {
    const int centre = static_cast<int>(steps - 1) / 2;
    for (uint32_t code = 0; code < codeCount; ++code) {
      uint32_t rest = code;
      for (int digit = 0; digit < 3; ++digit) {
        table[code][digit] = static_cast<int8_t>(static_cast<int>(rest % steps) - centre);
        rest /= steps;
      }
    }
  }
};

const Layer12Tables& Tables() {
  static const Layer12Tables tables;
  return tables;
}

// An nb-bit Layer I code, centred: v - (2^(nb-1) - 1). nb 0 codes nothing.
float ReadLayer1Sample(BitReader& bits, uint32_t nb) {
  return nb ? static_cast<float>(static_cast<int32_t>(bits.Read(nb)) - ((1 << (nb - 1)) - 1)) : 0.0f;
}

uint32_t FirstDataBit(const FrameHeader& header) {
  return (kHeaderSizeInBytes + (header.HasCrc ? kCrcSizeInBytes : 0)) * 8;
}

}  // namespace

bool Layer12Decoder::SetUp(const StreamInfo& info) {
  ChannelCount = info.Channels == 1 ? 1 : 2;
  Table = nullptr;
  std::memset(Samples, 0, sizeof(Samples));
  if (info.Header.Layer != 2) return true;
  Table = SelectLayer2Table(info.Header);
  return Table != nullptr;
}

uint32_t Layer12Decoder::IntensityBound(const FrameHeader& header, uint32_t entryCount) const {
  if (ChannelCount == 1 || header.Mode != kModeJointStereo) return entryCount;
  // Mode extension 0..3: intensity coding from subband 4, 8, 12 or 16 on.
  return std::min(entryCount, 8 * (header.ModeExtension + 1));
}

uint32_t Layer12Decoder::DecodeSubbands(const DecodeJob& job) {
  return job.header.Layer == 1 ? DecodeLayer1(job) : DecodeLayer2(job);
}

uint32_t Layer12Decoder::DecodeLayer1(const DecodeJob& job) {
  const Layer12Tables& tables = Tables();
  const uint32_t channels = ChannelCount;
  const uint32_t entryCount = 32 * channels;
  const uint32_t entryLimit = kSubbandLimit * channels;
  const uint32_t bound = IntensityBound(job.header, entryCount);
  BitReader bits(job.frameBytes, job.frameSizeInBytes, FirstDataBit(job.header));

  // Sample bits per entry: allocation + 1, or 0 for no samples. The value 15
  // is forbidden by the standard and read as no samples.
  uint32_t sampleBits[kMaxEntries];
  for (uint32_t entry = 0; entry < entryCount; entry += channels) {
    if (entry < bound) {
      for (uint32_t ch = 0; ch < channels; ++ch) sampleBits[entry + ch] = bits.Read(4);
    } else {
      sampleBits[entry] = sampleBits[entry + 1] = bits.Read(4);
    }
  }
  for (uint32_t entry = 0; entry < entryCount; ++entry) {
    sampleBits[entry] = (sampleBits[entry] == 0 || sampleBits[entry] == 15) ? 0 : sampleBits[entry] + 1;
  }
  float multipliers[kMaxEntries];
  for (uint32_t entry = 0; entry < entryCount; ++entry) {
    multipliers[entry] =
        sampleBits[entry] ? tables.scaleFactors[bits.Read(6)] * tables.layer1Factors[sampleBits[entry]] : 0.0f;
  }
  // Bits of the entries from the limit up, skipped in one step per time slot.
  uint32_t skippedBits = 0;
  for (uint32_t entry = entryLimit; entry < entryCount; entry += (entry < bound ? 1 : channels)) {
    skippedBits += sampleBits[entry];
  }

  for (uint32_t slot = 0; slot < 12; ++slot) {
    float* out = Samples + slot * SlotStride();
    for (uint32_t entry = 0; entry < entryLimit;) {
      // Above the bound one code serves both channels, each with its own scale.
      const uint32_t shared = entry < bound ? 1 : channels;
      const float value = ReadLayer1Sample(bits, sampleBits[entry]);
      for (uint32_t ch = 0; ch < shared; ++ch) out[entry + ch] = value * multipliers[entry + ch];
      entry += shared;
    }
    std::fill(out + entryLimit, out + SlotStride(), 0.0f);
    bits.Skip(skippedBits);
  }
  return 12;
}

uint32_t Layer12Decoder::DecodeLayer2(const DecodeJob& job) {
  if (Table == nullptr) {
    // A Layer II frame in a stream that began with another layer has no
    // allocation table: it stays silent.
    std::memset(Samples, 0, sizeof(Samples));
    return 36;
  }
  const Layer12Tables& tables = Tables();
  const uint32_t channels = ChannelCount;
  const uint32_t entryCount = Table->subbandCount * channels;
  const uint32_t entryLimit = std::min(kSubbandLimit, Table->subbandCount) * channels;
  const uint32_t bound = IntensityBound(job.header, entryCount);
  BitReader bits(job.frameBytes, job.frameSizeInBytes, FirstDataBit(job.header));

  uint32_t classes[kMaxEntries] = {};
  {
    uint32_t entry = 0;
    for (const Layer2AllocationGroup& group : Table->groups) {
      for (uint32_t i = 0; i < group.subbandCount; ++i, entry += channels) {
        if (entry < bound) {
          for (uint32_t ch = 0; ch < channels; ++ch) {
            classes[entry + ch] = group.classByAllocation[bits.Read(group.allocationBits)];
          }
        } else {
          classes[entry] = classes[entry + 1] = group.classByAllocation[bits.Read(group.allocationBits)];
        }
      }
    }
  }
  uint32_t selections[kMaxEntries] = {};
  for (uint32_t entry = 0; entry < entryCount; ++entry) {
    if (classes[entry]) selections[entry] = bits.Read(2);
  }
  // Scale factor of each entry for the three parts of the frame (granules
  // 0-3, 4-7, 8-11), already multiplied by 2 / steps.
  float factors[kMaxEntries][3] = {};
  for (uint32_t entry = 0; entry < entryCount; ++entry) {
    if (!classes[entry]) continue;
    uint32_t index[3];
    switch (selections[entry]) {
      case 0:
        index[0] = bits.Read(6);
        index[1] = bits.Read(6);
        index[2] = bits.Read(6);
        break;
      case 1:
        index[0] = index[1] = bits.Read(6);
        index[2] = bits.Read(6);
        break;
      case 2:
        index[0] = index[1] = index[2] = bits.Read(6);
        break;
      default:
        index[0] = bits.Read(6);
        index[1] = index[2] = bits.Read(6);
        break;
    }
    for (int part = 0; part < 3; ++part) {
      factors[entry][part] = tables.scaleFactors[index[part]] * tables.layer2Factors[classes[entry]];
    }
  }
  uint32_t skippedBits = 0;
  for (uint32_t entry = entryLimit; entry < entryCount; entry += (entry < bound ? 1 : channels)) {
    skippedBits += kLayer2TripletBits[classes[entry]];
  }

  // Reads one triplet of entry's codes, centred.
  auto readTriplet = [&](uint32_t quantClass, int32_t (&values)[3]) {
    if (quantClass == 0) {
      values[0] = values[1] = values[2] = 0;
    } else if (IsGrouped(quantClass)) {
      const int8_t* digits = quantClass == 1   ? tables.grouping3[bits.Read(5)]
                             : quantClass == 2 ? tables.grouping5[bits.Read(7)]
                                               : tables.grouping9[bits.Read(10)];
      for (int i = 0; i < 3; ++i) values[i] = digits[i];
    } else {
      const uint32_t steps = kLayer2Steps[quantClass];
      const uint32_t codeBits = std::bit_width(steps);  // log2(steps + 1)
      const int32_t centre = static_cast<int32_t>(steps - 1) / 2;
      for (int i = 0; i < 3; ++i) values[i] = static_cast<int32_t>(bits.Read(codeBits)) - centre;
    }
  };

  for (uint32_t granule = 0; granule < 12; ++granule) {
    const uint32_t part = granule / 4;
    const uint32_t stride = SlotStride();
    float* out = Samples + granule * 3 * stride;
    for (uint32_t entry = 0; entry < entryLimit;) {
      int32_t values[3];
      readTriplet(classes[entry], values);
      const uint32_t shared = entry < bound ? 1 : channels;
      for (uint32_t ch = 0; ch < shared; ++ch) {
        const float factor = factors[entry + ch][part];
        for (int s = 0; s < 3; ++s) out[s * stride + entry + ch] = static_cast<float>(values[s]) * factor;
      }
      entry += shared;
    }
    for (int s = 0; s < 3; ++s) std::fill(out + s * stride + entryLimit, out + (s + 1) * stride, 0.0f);
    bits.Skip(skippedBits);
  }
  return 36;
}

void Layer12Decoder::DecodeFrame(const DecodeJob& job, Synthesis& synthesis) {
  const uint32_t timeSlotCount = DecodeSubbands(job);
  synthesis.SynthesizeLayer12(timeSlotCount, Samples, job.pcm);
}

}  // namespace tavrik::mpeg
