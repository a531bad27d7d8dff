/*
 * Converts UTF-8 to Windows-1251 one code point at a time: Utf8ToCp1251 reads each sequence's
 * length from its lead byte, gathers the code point, and ToCp1251 maps it to a single output byte.
 */
#include "log/cp1251.h"

#include <cstdint>

namespace tavrik::log {
namespace {

char ToCp1251(uint32_t codePoint) {
  if (codePoint < 0x80) return static_cast<char>(codePoint);
  // The 64 Cyrillic letters from U+0410 to U+044F map in order onto 0xC0 to 0xFF.
  if (codePoint >= 0x0410 && codePoint <= 0x044F) return static_cast<char>(0xC0 + (codePoint - 0x0410));
  switch (codePoint) {
    case 0x0401: return static_cast<char>(0xA8);  // Ё
    case 0x0451: return static_cast<char>(0xB8);  // ё
    case 0x2116: return static_cast<char>(0xB9);  // №
    default: return '?';
  }
}

}  // namespace

std::string Utf8ToCp1251(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    auto byte = static_cast<uint8_t>(utf8[i]);
    uint32_t codePoint = byte;
    size_t length = 1;
    if (byte >= 0xF0) {
      codePoint = byte & 0x07;
      length = 4;
    } else if (byte >= 0xE0) {
      codePoint = byte & 0x0F;
      length = 3;
    } else if (byte >= 0xC0) {
      codePoint = byte & 0x1F;
      length = 2;
    }
    // A sequence cut short by the end of the input ends the conversion, and its bytes are dropped.
    if (i + length > utf8.size()) break;
    // Each further byte adds its low six bits: D0 90 gives (0x10 << 6) | 0x10 = 0x410, written as
    // 0xC0.
    for (size_t k = 1; k < length; ++k) codePoint = (codePoint << 6) | (static_cast<uint8_t>(utf8[i + k]) & 0x3F);
    out.push_back(ToCp1251(codePoint));
    i += length;
  }
  return out;
}

}  // namespace tavrik::log
