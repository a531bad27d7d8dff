// Builds RIFF WAVE files byte by byte for the tables of test cases.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace tavrik::test {

using Bytes = std::vector<uint8_t>;

inline Bytes Le16(uint32_t value) { return {uint8_t(value), uint8_t(value >> 8)}; }
inline Bytes Le32(uint32_t value) {
  return {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
}

inline Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The first byteCount bytes: a file cut short.
inline Bytes Prefix(const Bytes& bytes, size_t byteCount) {
  return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(byteCount, bytes.size())));
}

inline Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A chunk header with the body's own size, then the body; no pad byte.
inline Bytes Chunk(const std::string& id, const Bytes& body) {
  return Join({Text(id), Le32(static_cast<uint32_t>(body.size())), body});
}
// A chunk header whose size field says sizeField, whatever follows.
inline Bytes ChunkHeader(const std::string& id, uint32_t sizeField) { return Join({Text(id), Le32(sizeField)}); }

// The 16-byte PCM "fmt " body; blockAlign and the byte rate follow from the
// other fields unless given.
inline Bytes FmtBody(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, int blockAlign = -1) {
  const uint16_t align = blockAlign >= 0 ? uint16_t(blockAlign) : uint16_t(channels * ((bits + 7) / 8));
  return Join({Le16(tag), Le16(channels), Le32(rate), Le32(align * rate), Le16(align), Le16(bits)});
}

// "RIFF" <size> "WAVE" followed by the chunks as given.
inline Bytes Riff(std::initializer_list<Bytes> chunks) {
  const Bytes body = Join(chunks);
  return Join({Text("RIFF"), Le32(static_cast<uint32_t>(body.size() + 4)), Text("WAVE"), body});
}

// A plain PCM WAVE file holding the given data bytes.
inline Bytes PcmWave(uint16_t channels, uint32_t rate, uint16_t bits, const Bytes& data) {
  return Riff({Chunk("fmt ", FmtBody(1, channels, rate, bits)), Chunk("data", data)});
}

inline Bytes Samples16(std::initializer_list<int16_t> samples) {
  Bytes bytes;
  for (int16_t s : samples) {
    const Bytes le = Le16(static_cast<uint16_t>(s));
    bytes.insert(bytes.end(), le.begin(), le.end());
  }
  return bytes;
}

}  // namespace tavrik::test
