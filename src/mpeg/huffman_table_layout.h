// The Layer III Huffman decoder's lookup tables: their layout, and the tables
// themselves, written at build time from the code lists
// (tables/huffman_table_writer.cpp) into read-only data, so a process starts
// decoding without building or allocating any of them.
#pragma once

#include <array>
#include <cstdint>

namespace tavrik::mpeg {

struct HuffmanPairTable {
  uint32_t rootOffset;  // of its first level in kHuffmanLookup
  uint32_t rootBits;    // 0: the table decodes to zeros
  uint32_t linbits;
  uint32_t pairBits;  // the most one pair takes: longest code, 2 x linbits, 2 signs
};

// Lookup entries: a leaf holds the bits to skip (bits 0-4), x (8-11) and y
// (12-15); a link (bit 31) holds the bits to skip (0-4), the next level's
// width (5-9) and its offset in kHuffmanLookup (10-30). Where the level's bits
// also cover the sign bits of a pair without linbits, the leaf is signed
// (bit 7): the bits to skip include the signs, and bits 16-25 (nothing above
// them) are the row of kHuffmanSignedPairs that holds x and y.
inline constexpr uint32_t kHuffmanLinkFlag = 0x80000000u;
inline constexpr uint32_t kHuffmanSignedLeaf = 0x80u;

// Count-1 quadruples are looked up with their sign bits by the next
// kHuffmanQuadPeekBits bits: a quadruple of table A takes at most 6 + 4 bits,
// one of table B 4 + 4. An entry holds the bits the quadruple takes (bits
// 0-3), how many of its lines count as sounding (0, 2 or 4, up to its last
// nonzero pair; bits 4-6) and the row of kHuffmanQuadValues that holds its
// values (bits 8-15).
inline constexpr uint32_t kHuffmanQuadPeekBits = 10;

// By table_select 0..31.
extern const HuffmanPairTable kHuffmanPairTables[32];
extern const uint32_t kHuffmanLookup[];
// By count1_table_select: table A, then table B.
extern const uint16_t kHuffmanQuads[2][1u << kHuffmanQuadPeekBits];

// Row (y << 5 | x, each 5-bit two's complement): x and y.
inline constexpr auto kHuffmanSignedPairs = [] {
  std::array<std::array<int32_t, 2>, 1024> rows{};
  for (uint32_t row = 0; row < 1024; ++row) {
    rows[row][0] = static_cast<int32_t>(row << 27) >> 27;
    rows[row][1] = static_cast<int32_t>(row << 22) >> 27;
  }
  return rows;
}();

// Row (magnitudes vwxy << 4 | their signs vwxy): the four values.
inline constexpr auto kHuffmanQuadValues = [] {
  std::array<std::array<int32_t, 4>, 256> rows{};
  for (uint32_t row = 0; row < 256; ++row) {
    for (uint32_t i = 0; i < 4; ++i) {
      const int32_t magnitude = (row >> (7 - i)) & 1;
      rows[row][i] = (row >> (3 - i)) & 1 ? -magnitude : magnitude;
    }
  }
  return rows;
}();

}  // namespace tavrik::mpeg
