/*
 * Defines the Layer II allocation tables and picks one for a stream. Each group maps an allocation
 * value, read with allocationBits bits, to a quantisation class. A table lists up to four groups
 * with their subband counts in order, and the decoder walks them group by group from subband 0 up.
 * SelectLayer2Table chooses the table from the version, the bitrate per channel and the sample
 * rate.
 */
#include "mpeg/layer2_tables.h"

namespace tavrik::mpeg {
namespace {

// Class maps by allocation value. Classes: 1 = 3 steps, 2 = 5, 3 = 7, 4 = 9,
// 5 = 15, 6 = 31, 7 = 63, 8 = 127, 9 = 255, 10 = 511, 11 = 1023, 12 = 2047,
// 13 = 4095, 14 = 8191, 15 = 16383, 16 = 32767, 17 = 65535.
constexpr Layer2AllocationGroup kHighRateLowBands = {
    0, 4, {0, 1, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}};
constexpr Layer2AllocationGroup kHighRateMidBands = {
    0, 4, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 17}};
constexpr Layer2AllocationGroup kHighRateUpperBands = {0, 3, {0, 1, 2, 3, 4, 5, 6, 17}};
constexpr Layer2AllocationGroup kHighRateTopBands = {0, 2, {0, 1, 2, 17}};
constexpr Layer2AllocationGroup kLowRateLowBands = {
    0, 4, {0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}};
constexpr Layer2AllocationGroup kLowRateUpperBands = {0, 3, {0, 1, 2, 4, 5, 6, 7, 8}};
constexpr Layer2AllocationGroup kLsfLowBands = {
    0, 4, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}};
constexpr Layer2AllocationGroup kLsfMidBands = {0, 3, {0, 1, 2, 4, 5, 6, 7, 8}};
constexpr Layer2AllocationGroup kLsfTopBands = {0, 2, {0, 1, 2, 4}};

// Base groups carry a subband count of 0, so each table sets how many subbands a group covers by
// copying it with a new count.
constexpr Layer2AllocationGroup WithCount(Layer2AllocationGroup group, uint8_t subbandCount) {
  group.subbandCount = subbandCount;
  return group;
}

// A group with no subbands: the decoder's loop over its subbands never runs, so it reads no
// allocation bits.
constexpr Layer2AllocationGroup kEmptyGroup = {0, 4, {}};

constexpr Layer2AllocationTable kTableA = {
    'a', 27,
    {WithCount(kHighRateLowBands, 3), WithCount(kHighRateMidBands, 8),
     WithCount(kHighRateUpperBands, 12), WithCount(kHighRateTopBands, 4)}};
constexpr Layer2AllocationTable kTableB = {
    'b', 30,
    {WithCount(kHighRateLowBands, 3), WithCount(kHighRateMidBands, 8),
     WithCount(kHighRateUpperBands, 12), WithCount(kHighRateTopBands, 7)}};
constexpr Layer2AllocationTable kTableC = {
    'c', 8, {WithCount(kLowRateLowBands, 2), kEmptyGroup, WithCount(kLowRateUpperBands, 6), kEmptyGroup}};
constexpr Layer2AllocationTable kTableD = {
    'd', 12, {WithCount(kLowRateLowBands, 2), kEmptyGroup, WithCount(kLowRateUpperBands, 10), kEmptyGroup}};
constexpr Layer2AllocationTable kTableLsf = {
    'l', 30,
    {WithCount(kLsfLowBands, 4), kEmptyGroup, WithCount(kLsfMidBands, 7), WithCount(kLsfTopBands, 19)}};

constexpr uint32_t SubbandTotal(const Layer2AllocationTable& table) {
  uint32_t total = 0;
  for (const Layer2AllocationGroup& group : table.groups) total += group.subbandCount;
  return total;
}
// Each table's group counts must add up to its subbandCount, which sizes the decoder's entries:
// for table A, 3 + 8 + 12 + 4 = 27.
static_assert(SubbandTotal(kTableA) == kTableA.subbandCount);
static_assert(SubbandTotal(kTableB) == kTableB.subbandCount);
static_assert(SubbandTotal(kTableC) == kTableC.subbandCount);
static_assert(SubbandTotal(kTableD) == kTableD.subbandCount);
static_assert(SubbandTotal(kTableLsf) == kTableLsf.subbandCount);

}  // namespace

const Layer2AllocationTable* SelectLayer2Table(const FrameHeader& header) {
  // Every stream other than MPEG-1 uses the lower-sampling-frequency table, whatever its bitrate.
  if (header.Version != kVersion1) return &kTableLsf;
  // Every mode but single channel halves the rate: 128000 bit/s stereo gives 64 per channel, which
  // selects table A.
  const uint32_t kbitsPerChannel =
      Bitrate(header) / 1000 / (header.Mode == kModeSingleChannel ? 1 : 2);
  const uint32_t sampleRate = SampleRate(header);
  if (kbitsPerChannel == 32 || kbitsPerChannel == 48) {
    return sampleRate == 32000 ? &kTableD : &kTableC;
  }
  if (kbitsPerChannel >= 56 && kbitsPerChannel <= 80) return &kTableA;
  // 192000 bit/s stereo gives 96 per channel: at 44100 Hz that selects table B, at 48000 Hz table
  // A.
  if (kbitsPerChannel >= 96 && kbitsPerChannel <= 192) {
    return sampleRate == 48000 ? &kTableA : &kTableB;
  }
  // Other rates, such as 80000 bit/s stereo (40 per channel), have no table, and SetUp then
  // returns false.
  return nullptr;
}

}  // namespace tavrik::mpeg
