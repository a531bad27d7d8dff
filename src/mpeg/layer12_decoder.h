// Layers I and II: bit allocation, scale factors and dequantisation of one
// frame into subband samples for the synthesis filterbank. Nothing carries
// over between frames except the synthesis histories.
#pragma once

#include <cstdint>

#include "mpeg/decode_job.h"
#include "mpeg/layer2_tables.h"
#include "mpeg/stream_info.h"

namespace tavrik::mpeg {

class Synthesis;

class Layer12Decoder {
 public:
  // Time slots of one frame: 12 for Layer I, 36 for Layer II.
  static constexpr uint32_t kMaxTimeSlots = 36;
  // Time slots follow each other without gaps: 64 floats [subband][channel]
  // for two channels, 32 (one per subband) for one channel.
  static constexpr uint32_t kMaxSlotStride = 64;
  // Subband 31 is never decoded: its samples stay zero in every layer.
  static constexpr uint32_t kSubbandLimit = 31;

  // Stream set-up from the first frame: channel count, and for a Layer II
  // stream its allocation table. False when a Layer II stream's bitrate per
  // channel and sample rate have no allocation table.
  bool SetUp(const StreamInfo& info);

  // Dequantises the frame into the subband sample buffer and returns the
  // number of time slots filled (12 or 36). The frame is read only within
  // job.frameSizeInBytes.
  uint32_t DecodeSubbands(const DecodeJob& job);

  // DecodeSubbands, then the synthesis of its time slots at job.pcm.
  void DecodeFrame(const DecodeJob& job, Synthesis& synthesis);

  const float* SubbandSamples() const { return Samples; }
  uint32_t SlotStride() const { return 32 * ChannelCount; }
  const Layer2AllocationTable* AllocationTable() const { return Table; }

 private:
  uint32_t DecodeLayer1(const DecodeJob& job);
  uint32_t DecodeLayer2(const DecodeJob& job);
  // In allocation entries (subbands x channels): from here on one allocation
  // and one set of codes serve both channels.
  uint32_t IntensityBound(const FrameHeader& header, uint32_t entryCount) const;

  uint32_t ChannelCount = 2;
  const Layer2AllocationTable* Table = nullptr;
  float Samples[kMaxTimeSlots * kMaxSlotStride] = {};
};

}  // namespace tavrik::mpeg
