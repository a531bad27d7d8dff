// Layer III Huffman decoding of one channel's spectrum (ISO/IEC 11172-3
// 2.4.2.7 and 2.4.3.4.6): big-value pairs in up to three regions, then the
// count-1 quadruples, all stopping at the granule's last line.
#include <algorithm>
#include <cstring>

#include "mpeg/huffman_decoder.h"
#include "mpeg/layer3_decoder.h"

namespace tavrik::mpeg {

bool Layer3Decoder::DecodeSpectrum(Layer3BitReader& partReader, uint32_t overrunBit, uint32_t granule,
                                   uint32_t channel, uint32_t partEndBit) {
  // A local copy stays in registers: stores to the output lines cannot alias it.
  Layer3BitReader reader = partReader;
  const GranuleChannel& info = granules_[granule][channel];
  int32_t* values = quantized_[channel];
  const uint32_t extent = kLinesPerGranule;

  const uint32_t bigEnd = std::min(info.bigValues * 2, extent);
  const uint32_t region1Band = std::min<uint32_t>(info.region0Count + 1, 22);
  const uint32_t region2Band = std::min<uint32_t>(info.region0Count + info.region1Count + 2, 22);
  const uint32_t regionEnd[3] = {
      std::min<uint32_t>(bands_.longStart[region1Band], bigEnd),
      std::min<uint32_t>(bands_.longStart[region2Band], bigEnd),
      bigEnd,
  };

  uint32_t line = 0;
  for (uint32_t region = 0; region < 3; ++region) {
    const uint32_t table = info.tableSelect[region];
    const uint32_t end = std::max(regionEnd[region], line);
    line = HuffmanDecoder::DecodePairs(reader, table, values, line, end, overrunBit);
    if (line < end) return false;  // overrun
  }
  // Pairs decoded so far reached bigEnd (even, never past the extent).
  line = bigEnd;

  // Count-1 region with what remains of the part's bit budget.
  int32_t budget = static_cast<int32_t>(partEndBit) - static_cast<int32_t>(reader.BitPosition());
  const int32_t minimumBudget = info.count1TableSelect ? 4 : 1;
  uint32_t lastNonzeroEnd = line;      // lines up to the last nonzero quadruple
  uint32_t previousNonzeroEnd = line;  // the same before the latest quadruple
  const uint16_t* quads = HuffmanDecoder::QuadTable(info.count1TableSelect);
  // Overrun is looked for once after the loop: a reader past overrunBit stays
  // past it, and past its bytes it reads zeros.
  while (line < extent && budget >= minimumBudget) {
    if (reader.CachedBits() < HuffmanDecoder::kQuadPeekBits) reader.Refill();
    const uint32_t entry = quads[reader.PeekCached(HuffmanDecoder::kQuadPeekBits)];
    const uint32_t bits = entry & 15;
    reader.SkipCached(bits);
    budget -= static_cast<int32_t>(bits);
    std::memcpy(values + line, HuffmanDecoder::QuadValues(entry >> 8), 4 * sizeof(int32_t));
    previousNonzeroEnd = lastNonzeroEnd;
    const uint32_t reach = (entry >> 4) & 7;
    lastNonzeroEnd = reach ? line + reach : lastNonzeroEnd;
    line += 4;
  }
  if (reader.BitPosition() > overrunBit) return false;
  if (budget < 0 && line > bigEnd) {
    // The last quadruple ran past the part: its bits belong to what follows.
    std::memset(values + line - 4, 0, 4 * sizeof(int32_t));
    lastNonzeroEnd = previousNonzeroEnd;
  }

  const uint32_t count = std::max(lastNonzeroEnd, bigEnd);
  // Lines past the count that this granule or an earlier one wrote.
  const uint32_t written = std::max(line, quantizedEnd_[channel]);
  if (written > count) std::memset(values + count, 0, (written - count) * sizeof(int32_t));
  quantizedEnd_[channel] = count;
  lineCount_[granule][channel] = count;
  return true;
}

}  // namespace tavrik::mpeg
