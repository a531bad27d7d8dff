// Writes the Layer III Huffman decoder's lookup tables as a C++ source, from
// the code lists, at build time: the decoder then starts with its tables in
// read-only data, nothing built in the process and nothing to allocate.
//
// Usage: huffman_table_writer OUTPUT.cpp
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "mpeg/huffman_codes.h"
#include "mpeg/huffman_table_layout.h"

namespace {

using namespace tavrik::mpeg;

// Count-1 table A (ISO/IEC 11172-3 Table B.7, "A"): code and length for each
// quadruple vwxy, v the most significant bit.
constexpr uint8_t kQuadACodes[16] = {1, 5, 4, 5, 6, 5, 4, 4, 7, 3, 6, 0, 7, 2, 3, 1};
constexpr uint8_t kQuadALengths[16] = {1, 4, 4, 5, 4, 6, 5, 6, 4, 5, 5, 6, 5, 6, 6, 6};

// Widths of the lookup levels: the first level resolves every code of up to
// kRootBits bits in one load; longer codes take further levels.
constexpr uint32_t kRootBits = 10;
constexpr uint32_t kSubBits = 5;

struct Tables {
  HuffmanPairTable pairTables[32] = {};
  std::vector<uint32_t> lookup;
  uint16_t quads[2][1u << kHuffmanQuadPeekBits] = {};
};

// Builds the level for all codes starting with `prefix` (consumedBits long)
// and returns its offset. Codes that end within this level become leaves;
// the others are grouped by their next `width` bits into deeper levels.
uint32_t BuildLevel(std::vector<uint32_t>& lookup, const uint16_t* codes, const uint8_t* lengths, uint32_t size,
                    uint32_t consumedBits, uint32_t prefix, uint32_t width) {
  const uint32_t offset = static_cast<uint32_t>(lookup.size());
  lookup.resize(offset + (1u << width), 0);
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
          lookup[offset + base + j] = leaf;
          continue;
        }
        uint32_t signBits = j >> (spare - signCount);  // the next signCount bits, x's first
        const bool xNegative = x != 0 && ((signBits >> (signCount - 1)) & 1);
        const bool yNegative = y != 0 && (signBits & 1);
        const uint32_t signedX = (xNegative ? 0u - x : x) & 31;
        const uint32_t signedY = (yNegative ? 0u - y : y) & 31;
        lookup[offset + base + j] = (rest + signCount) | kHuffmanSignedLeaf | signedX << 16 | signedY << 21;
      }
    }
  }
  for (uint32_t slot = 0; slot < (1u << width); ++slot) {
    if (lookup[offset + slot] != 0) continue;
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
    const uint32_t next = BuildLevel(lookup, codes, lengths, size, consumedBits + width, longerPrefix, nextWidth);
    lookup[offset + slot] = kHuffmanLinkFlag | width | nextWidth << 5 | next << 10;
  }
  return offset;
}

void BuildPairTables(Tables& tables) {
  // Tables sharing codes share lookup entries as well.
  uint32_t builtOffset[32] = {};
  uint32_t builtBits[32] = {};
  for (uint32_t t = 0; t < 32; ++t) {
    const HuffmanCodeTable codes = PairCodeTable(t);
    HuffmanPairTable& table = tables.pairTables[t];
    table.linbits = PairTableLinbits(t);
    if (codes.size == 0) continue;
    uint32_t maxLength = 0;
    for (uint32_t i = 0; i < codes.size * codes.size; ++i) maxLength = std::max<uint32_t>(maxLength, codes.lengths[i]);
    table.pairBits = maxLength + 2 * table.linbits + 2;
    const uint32_t first = t >= 24 ? 24 : (t >= 16 ? 16 : t);
    if (first == t) {
      const uint32_t width = std::min(maxLength, kRootBits);
      builtOffset[t] = BuildLevel(tables.lookup, codes.codes, codes.lengths, codes.size, 0, 0, width);
      builtBits[t] = width;
    }
    table.rootOffset = builtOffset[first];
    table.rootBits = builtBits[first];
  }
}

void BuildQuadTables(Tables& tables) {
  for (uint32_t select = 0; select < 2; ++select) {
    for (uint32_t q = 0; q < 16; ++q) {
      // Table B codes each quadruple in 4 bits, its pattern inverted.
      const uint32_t length = select == 0 ? kQuadALengths[q] : 4;
      const uint32_t code = select == 0 ? kQuadACodes[q] : 15 - q;
      const uint32_t signCount = static_cast<uint32_t>(__builtin_popcount(q));
      // A nonzero x or y (the low bits) reaches all four lines, else a nonzero v or w the first two.
      const uint32_t reach = (q & 3) ? 4 : (q ? 2 : 0);
      const uint32_t spare = kHuffmanQuadPeekBits - length;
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
        tables.quads[select][code << spare | j] = static_cast<uint16_t>((length + signCount) | reach << 4 | row << 8);
      }
    }
  }
}

template <typename T>
void WriteValues(FILE* out, const T* values, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    std::fprintf(out, "%s%lu,", i % 12 == 0 ? "\n   " : " ", static_cast<unsigned long>(values[i]));
  }
  std::fprintf(out, "\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: huffman_table_writer OUTPUT.cpp\n");
    return 2;
  }
  Tables tables;
  BuildPairTables(tables);
  BuildQuadTables(tables);
  FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  std::fprintf(out, "// Written by huffman_table_writer from the Layer III code lists at build time.\n");
  std::fprintf(out, "#include \"mpeg/huffman_table_layout.h\"\n\nnamespace tavrik::mpeg {\n\n");
  std::fprintf(out, "const HuffmanPairTable kHuffmanPairTables[32] = {\n");
  for (const HuffmanPairTable& t : tables.pairTables) {
    std::fprintf(out, "    {%u, %u, %u, %u},\n", t.rootOffset, t.rootBits, t.linbits, t.pairBits);
  }
  std::fprintf(out, "};\n\nconst uint32_t kHuffmanLookup[%zu] = {", tables.lookup.size());
  WriteValues(out, tables.lookup.data(), tables.lookup.size());
  std::fprintf(out, "};\n\nconst uint16_t kHuffmanQuads[2][%u] = {", 1u << kHuffmanQuadPeekBits);
  for (const auto& quads : tables.quads) {
    std::fprintf(out, "{");
    WriteValues(out, quads, 1u << kHuffmanQuadPeekBits);
    std::fprintf(out, "},");
  }
  std::fprintf(out, "};\n\n}  // namespace tavrik::mpeg\n");
  return std::fclose(out) == 0 ? 0 : 1;
}
