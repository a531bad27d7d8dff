// The Layer III Huffman code tables as the standard lists them (ISO/IEC
// 11172-3 Annex B, Table B.7): codes and lengths per (x, y) pair. The decoder
// builds its lookup tables from these once.
#pragma once

#include <cstdint>

namespace tavrik::mpeg {

struct HuffmanCodeTable {
  uint32_t size = 0;                  // x and y run 0..size-1; 0 for tables 0, 4 and 14
  const uint16_t* codes = nullptr;    // [x * size + y], most significant bit first
  const uint8_t* lengths = nullptr;   // bits of each code, sign bits not included
};

// Big-value table by table_select 0..31 (16-23 and 24-31 share codes).
HuffmanCodeTable PairCodeTable(uint32_t tableNumber);
// Extra bits after a value of 15 (the linbits of the table), 0 for tables 0-15.
uint32_t PairTableLinbits(uint32_t tableNumber);

}  // namespace tavrik::mpeg
