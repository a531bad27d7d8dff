// Builds hand-made frames for the tests, most significant bit first.
#pragma once

#include <cstdint>
#include <vector>

namespace tavrik::mpeg::test {

class BitWriter {
 public:
  explicit BitWriter(std::vector<uint8_t> prefix = {}) : Bytes(std::move(prefix)) {
    // The prefix counts as whole bytes already written, so the first Put starts a fresh byte after
    // it.
    BitCount = Bytes.size() * 8;
  }

  BitWriter& Put(uint32_t value, uint32_t bitCount) {
    // Writes the low bitCount bits of value, highest first: Put(5, 3) writes 1, 0, 1.
    for (uint32_t i = bitCount; i-- > 0;) {
      // A zero byte is appended only at a byte boundary, so bits fill each byte from its top.
      if (BitCount % 8 == 0) Bytes.push_back(0);
      if ((value >> i) & 1) Bytes.back() |= static_cast<uint8_t>(0x80 >> (BitCount % 8));
      ++BitCount;
    }
    return *this;
  }

  // Zero-pads to sizeInBytes.
  std::vector<uint8_t> Finish(size_t sizeInBytes) {
    std::vector<uint8_t> out = Bytes;
    // A size below the bytes written cuts them off.
    out.resize(sizeInBytes, 0);
    return out;
  }

 private:
  std::vector<uint8_t> Bytes;
  size_t BitCount = 0;
};

}  // namespace tavrik::mpeg::test
