// Table-driven decoding of the Layer III Huffman codes: big-value pairs with
// linbits and signs, and the count-1 quadruples of tables A and B, over the
// lookup tables of huffman_table_layout.h.
#pragma once

#include <cstdint>
#include <cstring>

#include "mpeg/huffman_table_layout.h"
#include "mpeg/layer3_bit_reader.h"

namespace tavrik::mpeg {

class HuffmanDecoder {
 public:
  // Decodes pairs with table tableNumber (0..31) into values[line..end) (end
  // even); returns the line reached, short of end when the reader went past
  // overrunBit (it may go a few pairs past before that is noticed). Each
  // pair is x and y with their linbits and signs; tables 0, 4 and 14 give
  // zeros and read nothing.
  static uint32_t DecodePairs(Layer3BitReader& reader, uint32_t tableNumber, int32_t* values, uint32_t line,
                              uint32_t end, uint32_t overrunBit) {
    const HuffmanPairTable table = kHuffmanPairTables[tableNumber];
    if (table.rootBits == 0) {
      for (; line < end; line += 2) values[line] = values[line + 1] = 0;
      return line;
    }
    const uint32_t* lookup = kHuffmanLookup;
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
      while (entry & kHuffmanLinkFlag) {
        reader.SkipCached(entry & 31);
        entry = lookup[((entry >> 10) & 0x1FFFFF) + reader.PeekCached((entry >> 5) & 31)];
      }
      reader.SkipCached(entry & 31);
      if (entry & kHuffmanSignedLeaf) {
        std::memcpy(values + line, kHuffmanSignedPairs[entry >> 16].data(), 2 * sizeof(int32_t));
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

  // Count-1 quadruples (v, w, x, y), each -1, 0 or 1, with their sign bits:
  // see kHuffmanQuads for the entries and kHuffmanQuadValues for their rows.
  static constexpr uint32_t kQuadPeekBits = kHuffmanQuadPeekBits;
  static const uint16_t* QuadTable(uint32_t count1TableSelect) { return kHuffmanQuads[count1TableSelect & 1]; }
  static const int32_t* QuadValues(uint32_t row) { return kHuffmanQuadValues[row].data(); }
};

}  // namespace tavrik::mpeg
