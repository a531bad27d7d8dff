// Table-driven decoding of the Layer III Huffman codes: big-value pairs with
// linbits and signs, and the count-1 quadruples of tables A and B. The lookup
// tables are built once per process from the code lists and never change.
#pragma once

#include <cstdint>
#include <vector>

#include "mpeg/layer3_bit_reader.h"

namespace tavrik::mpeg {

class HuffmanDecoder {
 public:
  static const HuffmanDecoder& Get();

  // Decodes pairs with table tableNumber (0..31) into values[line..end) (end
  // even); returns the line reached, short of end when the reader went past
  // overrunBit (it may go a few pairs past before that is noticed). Each pair is x and y with their linbits and signs; tables 0, 4
  // and 14 give zeros and read nothing. The table is held in locals: stores
  // to values could otherwise alias it.
  uint32_t DecodePairs(Layer3BitReader& reader, uint32_t tableNumber, int32_t* values, uint32_t line,
                       uint32_t end, uint32_t overrunBit) const {
    const Table table = tables_[tableNumber];
    if (table.rootBits == 0) {
      for (; line < end; line += 2) values[line] = values[line + 1] = 0;
      return line;
    }
    const uint32_t* lookup = lookup_.data();
    for (; line < end; line += 2) {
      // A refill leaves at least 57 bits, several pairs' worth for most
      // tables. Overrun is looked for only here: a reader past overrunBit
      // stays past it, and its pairs are thrown away with the granule.
      if (reader.CachedBits() < table.pairBits) {
        if (reader.BitPosition() > overrunBit) break;
        reader.Refill();
      }
      uint32_t entry = lookup[table.rootOffset + reader.PeekCached(table.rootBits)];
      while (entry & kLinkFlag) {
        reader.SkipCached(entry & 31);
        entry = lookup[((entry >> 10) & 0x1FFFFF) + reader.PeekCached((entry >> 5) & 31)];
      }
      reader.SkipCached(entry & 31);
      if (entry & kSignedLeaf) {
        values[line] = static_cast<int32_t>(entry << 11) >> 27;
        values[line + 1] = static_cast<int32_t>(entry << 6) >> 27;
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

  // Decodes one count-1 quadruple (v, w, x, y), each -1, 0 or 1, with table A
  // (count1TableSelect 0) or table B (1). Returns the bits read.
  uint32_t DecodeQuad(Layer3BitReader& reader, uint32_t count1TableSelect, int32_t values[4]) const {
    reader.Refill();  // a quadruple takes at most 6 + 4 bits
    uint32_t pattern;
    uint32_t bits;
    if (count1TableSelect == 0) {
      const uint8_t entry = quadA_[reader.PeekCached(6)];
      bits = entry >> 4;
      reader.SkipCached(bits);
      pattern = entry & 15;
    } else {
      pattern = 15 - reader.ReadCached(4);
      bits = 4;
    }
    for (int i = 0; i < 4; ++i) {
      const uint32_t magnitude = (pattern >> (3 - i)) & 1;
      values[i] = ReadSign(reader, magnitude);
      bits += magnitude;
    }
    return bits;
  }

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
  // (bit 7): the bits to skip include the signs, and x and y are held as
  // 5-bit two's complement values in bits 16-20 and 21-25.
  uint32_t BuildLevel(const uint16_t* codes, const uint8_t* lengths, uint32_t size,
                      uint32_t consumedBits, uint32_t prefix, uint32_t width);

  Table tables_[32];
  std::vector<uint32_t> lookup_;
  uint8_t quadA_[64] = {};  // table A by the next 6 bits: length << 4 | vwxy
};

}  // namespace tavrik::mpeg
