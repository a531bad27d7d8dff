// Layer II bit allocation tables: ISO/IEC 11172-3 Annex B tables B.2a to B.2d
// and the lower-sampling-frequency table of ISO/IEC 13818-3 Annex B.
#pragma once

#include <cstdint>

#include "mpeg/frame_header.h"

namespace tavrik::mpeg {

// Quantisation classes 1..17: 3, 5, 7, 9, 15, 31, ... 65535 steps; 0 means
// no samples are coded for the subband.
inline constexpr uint32_t kLayer2ClassCount = 18;

struct Layer2AllocationGroup {
  uint8_t subbandCount;
  uint8_t allocationBits;  // 4, 4, 3, 2
  uint8_t classByAllocation[16];
};

struct Layer2AllocationTable {
  char name;  // 'a'..'d' for the MPEG-1 tables, 'l' for lower sampling frequencies
  uint32_t subbandCount;
  Layer2AllocationGroup groups[4];
};

// The table for the first frame of a stream, or null when its bitrate per
// channel and sample rate have none (such a stream cannot be decoded).
const Layer2AllocationTable* SelectLayer2Table(const FrameHeader& header);

}  // namespace tavrik::mpeg
