// Most-significant-bit-first reader over Layer III side information and main
// data. It never reads outside the bytes it was given: positions past the end
// read as zeros.
#pragma once

#include <cstdint>
#include <cstring>

namespace tavrik::mpeg {

class Layer3BitReader {
 public:
  // bytes must stay readable for sizeInBytes + 8 bytes: the reader loads 8
  // bytes at a time and clamps its load address, never its bit position.
  Layer3BitReader(const uint8_t* bytes, uint32_t sizeInBytes, uint32_t bitPosition = 0)
      : bytes_(bytes), sizeInBytes_(sizeInBytes), bitPosition_(bitPosition) {}

  // Up to 32 bits, left aligned into the low bits of the result.
  uint32_t Peek(uint32_t bitCount) const {
    if (bitCount == 0) return 0;
    return static_cast<uint32_t>(Window() >> (64 - bitCount));
  }
  // The next 32 bits, most significant first.
  uint32_t Peek32() const { return static_cast<uint32_t>(Window() >> 32); }
  void Skip(uint32_t bitCount) { bitPosition_ += bitCount; }
  uint32_t Read(uint32_t bitCount) {
    const uint32_t value = Peek(bitCount);
    bitPosition_ += bitCount;
    return value;
  }
  uint32_t ReadBit() { return Read(1); }

  uint32_t BitPosition() const { return bitPosition_; }
  void SetBitPosition(uint32_t bitPosition) { bitPosition_ = bitPosition; }

 private:
  // 64 bits from the current position; bytes beyond sizeInBytes are zero.
  uint64_t Window() const {
    const uint32_t byteIndex = bitPosition_ >> 3;
    if (byteIndex >= sizeInBytes_) return 0;
    uint64_t word;
    std::memcpy(&word, bytes_ + byteIndex, sizeof word);
    word = __builtin_bswap64(word);
    const uint32_t available = sizeInBytes_ - byteIndex;
    if (available < 8) word &= ~uint64_t{0} << (64 - 8 * available);
    return word << (bitPosition_ & 7);
  }

  const uint8_t* bytes_;
  uint32_t sizeInBytes_;
  uint32_t bitPosition_;
};

}  // namespace tavrik::mpeg
