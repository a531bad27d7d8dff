#include "mpeg/huffman_decoder.h"

#include <algorithm>

#include "mpeg/huffman_codes.h"

namespace tavrik::mpeg {
namespace {

// Count-1 table A (ISO/IEC 11172-3 Table B.7, "A"): code and length for each
// quadruple vwxy, v the most significant bit.
constexpr uint8_t kQuadACodes[16] = {1, 5, 4, 5, 6, 5, 4, 4, 7, 3, 6, 0, 7, 2, 3, 1};
constexpr uint8_t kQuadALengths[16] = {1, 4, 4, 5, 4, 6, 5, 6, 4, 5, 5, 6, 5, 6, 6, 6};

// Widths of the lookup levels: the first level resolves every code of up to
// kRootBits bits in one load; longer codes take further levels.
constexpr uint32_t kRootBits = 10;
constexpr uint32_t kSubBits = 5;

}  // namespace

const HuffmanDecoder& HuffmanDecoder::Get() {
  static const HuffmanDecoder decoder;
  return decoder;
}

HuffmanDecoder::HuffmanDecoder() {
  // Tables sharing codes share lookup entries as well.
  uint32_t builtOffset[32] = {};
  uint32_t builtBits[32] = {};
  for (uint32_t t = 0; t < 32; ++t) {
    const HuffmanCodeTable codes = PairCodeTable(t);
    tables_[t].linbits = PairTableLinbits(t);
    if (codes.size == 0) continue;
    uint32_t maxLength = 0;
    for (uint32_t i = 0; i < codes.size * codes.size; ++i) {
      maxLength = std::max<uint32_t>(maxLength, codes.lengths[i]);
    }
    tables_[t].pairBits = maxLength + 2 * tables_[t].linbits + 2;
    const uint32_t first = t >= 24 ? 24 : (t >= 16 ? 16 : t);
    if (first != t) {
      tables_[t].rootOffset = builtOffset[first];
      tables_[t].rootBits = builtBits[first];
      continue;
    }
    const uint32_t width = std::min(maxLength, kRootBits);
    builtOffset[t] = BuildLevel(codes.codes, codes.lengths, codes.size, 0, 0, width);
    builtBits[t] = width;
    tables_[t].rootOffset = builtOffset[t];
    tables_[t].rootBits = width;
  }
  for (uint32_t row = 0; row < 1024; ++row) {
    signedPairs_[row][0] = static_cast<int32_t>(row << 27) >> 27;
    signedPairs_[row][1] = static_cast<int32_t>(row << 22) >> 27;
  }
  for (uint32_t row = 0; row < 256; ++row) {
    for (uint32_t i = 0; i < 4; ++i) {
      const int32_t magnitude = (row >> (7 - i)) & 1;
      quadValues_[row][i] = (row >> (3 - i)) & 1 ? -magnitude : magnitude;
    }
  }
  for (uint32_t select = 0; select < 2; ++select) {
    for (uint32_t q = 0; q < 16; ++q) {
      // Table B codes each quadruple in 4 bits, its pattern inverted.
      const uint32_t length = select == 0 ? kQuadALengths[q] : 4;
      const uint32_t code = select == 0 ? kQuadACodes[q] : 15 - q;
      const uint32_t signCount = static_cast<uint32_t>(__builtin_popcount(q));
      // A nonzero x or y (the low bits) reaches all four lines, else a nonzero v or w the first two.
      const uint32_t reach = (q & 3) ? 4 : (q ? 2 : 0);
      const uint32_t spare = kQuadPeekBits - length;
      for (uint32_t j = 0; j < (1u << spare); ++j) {
        // The sign bits follow the code, one for each nonzero value in order.
        const uint32_t signBits = j >> (spare - signCount);
        uint32_t signs = 0;
        for (uint32_t i = 0, next = signCount; i < 4; ++i) {
          if (!((q >> (3 - i)) & 1)) continue;
          --next;
          signs |= ((signBits >> next) & 1) << (3 - i);
        }
        const uint32_t row = q << 4 | signs;
        quads_[select][code << spare | j] = static_cast<uint16_t>((length + signCount) | reach << 4 | row << 8);
      }
    }
  }
}

// Builds the level for all codes starting with `prefix` (consumedBits long)
// and returns its offset. Codes that end within this level become leaves;
// the others are grouped by their next `width` bits into deeper levels.
uint32_t HuffmanDecoder::BuildLevel(const uint16_t* codes, const uint8_t* lengths, uint32_t size,
                                    uint32_t consumedBits, uint32_t prefix, uint32_t width) {
  const uint32_t offset = static_cast<uint32_t>(lookup_.size());
  lookup_.resize(offset + (1u << width), 0);
  const uint32_t count = size * size;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t length = lengths[i];
    if (length <= consumedBits || (static_cast<uint32_t>(codes[i]) >> (length - consumedBits)) != prefix) continue;
    const uint32_t rest = length - consumedBits;
    const uint32_t restBits = codes[i] & ((1u << rest) - 1);
    if (rest <= width) {
      const uint32_t x = i / size, y = i % size;
      const uint32_t leaf = rest | x << 8 | y << 12;
      const uint32_t base = restBits << (width - rest);
      const uint32_t spare = width - rest;  // bits after the code that this level sees
      const uint32_t signCount = (x != 0) + (y != 0);
      // Values of 15 may take linbits before their sign: those stay unsigned.
      const bool signable = x < 15 && y < 15 && signCount <= spare;
      for (uint32_t j = 0; j < (1u << spare); ++j) {
        if (!signable) {
          lookup_[offset + base + j] = leaf;
          continue;
        }
        uint32_t signBits = j >> (spare - signCount);  // the next signCount bits, x's first
        const bool xNegative = x != 0 && ((signBits >> (signCount - 1)) & 1);
        const bool yNegative = y != 0 && (signBits & 1);
        const uint32_t signedX = (xNegative ? 0u - x : x) & 31;
        const uint32_t signedY = (yNegative ? 0u - y : y) & 31;
        lookup_[offset + base + j] = (rest + signCount) | kSignedLeaf | signedX << 16 | signedY << 21;
      }
    }
  }
  for (uint32_t slot = 0; slot < (1u << width); ++slot) {
    if (lookup_[offset + slot] != 0) continue;
    // Codes continuing past this level through `slot`.
    const uint32_t longerPrefix = prefix << width | slot;
    uint32_t deepest = 0;
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t length = lengths[i];
      if (length > consumedBits + width &&
          (static_cast<uint32_t>(codes[i]) >> (length - consumedBits - width)) == longerPrefix) {
        deepest = std::max(deepest, length - consumedBits - width);
      }
    }
    if (deepest == 0) continue;  // a complete code leaves no holes; kept zero otherwise
    const uint32_t nextWidth = std::min(deepest, kSubBits);
    const uint32_t next = BuildLevel(codes, lengths, size, consumedBits + width, longerPrefix, nextWidth);
    lookup_[offset + slot] = kLinkFlag | width | nextWidth << 5 | next << 10;
  }
  return offset;
}

}  // namespace tavrik::mpeg
