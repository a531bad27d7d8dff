// Table-driven decoding of the Layer III Huffman codes: big-value pairs with
// linbits and signs, and the count-1 quadruples of tables A and B. The lookup
// tables are built once per process from the code lists and never change.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "mpeg/layer3_bit_reader.h"

namespace tavrik::mpeg {

class HuffmanDecoder {
 public:
  static const HuffmanDecoder& Get();

  // Decodes pairs with table tableNumber (0..31) into values[line..end) (end
  // even); returns the line reached, short of end when the reader went past
  // overrunBit (it may go a few pairs past before that is noticed). Each
  // pair is x and y with their linbits and signs; tables 0, 4 and 14 give
  // zeros and read nothing.
  uint32_t DecodePairs(Layer3BitReader& reader, uint32_t tableNumber, int32_t* values, uint32_t line,
                       uint32_t end, uint32_t overrunBit) const {
    const Table table = tables_[tableNumber];
    if (table.rootBits == 0) {
      for (; line < end; line += 2) values[line] = values[line + 1] = 0;
      return line;
    }
    // The table in locals: stores to values could otherwise alias it.
    const uint32_t* lookup = lookup_.data();
    const uint32_t* root = lookup + table.rootOffset;
    const uint32_t rootShift = 64 - table.rootBits;
    const uint32_t pairBits = table.pairBits;
    for (; line < end; line += 2) {
      // A refill leaves at least 57 bits, several pairs' worth for most
      // tables. Overrun is looked for only here: a reader past overrunBit
      // stays past it, and its pairs are thrown away with the granule.
      if (reader.CachedBits() < pairBits) {
        if (reader.BitPosition() > overrunBit) break;
        reader.Refill();
      }
      uint32_t entry = root[reader.PeekShifted(rootShift)];
      while (entry & kLinkFlag) {
        reader.SkipCached(entry & 31);
        entry = lookup[((entry >> 10) & 0x1FFFFF) + reader.PeekCached((entry >> 5) & 31)];
      }
      reader.SkipCached(entry & 31);
      if (entry & kSignedLeaf) {
        std::memcpy(values + line, signedPairs_[entry >> 16], sizeof signedPairs_[0]);
        continue;
      }
      uint32_t ux = (entry >> 8) & 15;
      uint32_t uy = (entry >> 12) & 15;
      // A value of 15 in a table with linbits is followed by linbits more bits.
      if (ux == 15 && table.linbits) ux += reader.ReadCached(table.linbits);
      values[line] = ReadSign(reader, ux);
      if (uy == 15 && table.linbits) uy += reader.ReadCached(table.linbits);
      values[line + 1] = ReadSign(reader, uy);
    }
    return line;
  }

  // A nonzero magnitude is followed by its sign bit (1: negative). Signs are
  // random, so this avoids branches.
  static int32_t ReadSign(Layer3BitReader& reader, uint32_t magnitude) {
    const uint32_t present = magnitude != 0;
    const uint32_t negative = reader.PeekCached(1) & present;
    reader.SkipCached(present);
    return static_cast<int32_t>((magnitude ^ (0u - negative)) + negative);
  }

  // Count-1 quadruples (v, w, x, y), each -1, 0 or 1, looked up with their
  // sign bits by the next kQuadPeekBits bits: a quadruple of table A takes at
  // most 6 + 4 bits, one of table B (count1TableSelect 1) 4 + 4. An entry
  // holds the bits the quadruple takes (bits 0-3), how many of its lines
  // count as sounding (0, 2 or 4, up to its last nonzero pair; bits 4-6) and
  // the row of QuadValues() that holds its values (bits 8-15).
  static constexpr uint32_t kQuadPeekBits = 10;
  const uint16_t* QuadTable(uint32_t count1TableSelect) const { return quads_[count1TableSelect & 1]; }
  const int32_t (*QuadValues() const)[4] { return quadValues_; }

 private:
  HuffmanDecoder();

  static constexpr uint32_t kLinkFlag = 0x80000000u;
  static constexpr uint32_t kSignedLeaf = 0x80u;
  struct Table {
    uint32_t rootOffset = 0;
    uint32_t rootBits = 0;  // 0: the table decodes to zeros
    uint32_t linbits = 0;
    uint32_t pairBits = 0;  // the most one pair takes: longest code, 2 x linbits, 2 signs
  };
  // Lookup entries: a leaf holds the bits to skip (bits 0-4), x (8-11) and y
  // (12-15); a link (bit 31) holds the bits to skip (0-4), the next level's
  // width (5-9) and its offset in lookup_ (10-30). Where the level's bits
  // also cover the sign bits of a pair without linbits, the leaf is signed
  // (bit 7): the bits to skip include the signs, and bits 16-25 (nothing
  // above them) are the row of signedPairs_ that holds x and y.
  uint32_t BuildLevel(const uint16_t* codes, const uint8_t* lengths, uint32_t size,
                      uint32_t consumedBits, uint32_t prefix, uint32_t width);

  Table tables_[32];
  std::vector<uint32_t> lookup_;
  // Row (y << 5 | x, each 5-bit two's complement): x and y.
  alignas(8) int32_t signedPairs_[1024][2] = {};
  uint16_t quads_[2][1u << kQuadPeekBits] = {};
  // Row (magnitudes vwxy << 4 | their signs vwxy): the four values.
  alignas(16) int32_t quadValues_[256][4] = {};
};

}  // namespace tavrik::mpeg
