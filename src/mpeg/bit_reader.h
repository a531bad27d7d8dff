// Reads a frame's fields most significant bit first. Reads past the end of
// the bytes it was given return zero bits, so a damaged or truncated frame
// decodes to whatever its bits say without leaving its buffer.
#pragma once

#include <cstdint>

namespace tavrik::mpeg {

class BitReader {
 public:
  BitReader(const uint8_t* bytes, uint32_t sizeInBytes, uint32_t startBit = 0)
      : Bytes(bytes), SizeInBytes(sizeInBytes), BitPosition(startBit) {}

  // bitCount 0..16.
  uint32_t Read(uint32_t bitCount) {
    if (bitCount == 0) return 0;
    const uint32_t bytePosition = BitPosition >> 3;
    const uint32_t window = (ByteAt(bytePosition) << 16) | (ByteAt(bytePosition + 1) << 8) |
                            ByteAt(bytePosition + 2);
    const uint32_t aligned = (window << (BitPosition & 7)) & 0xFFFFFF;
    Skip(bitCount);
    return aligned >> (24 - bitCount);
  }

  void Skip(uint32_t bitCount) {
    // Past the end every read yields zeros; stop counting there so the
    // position cannot wrap.
    const uint64_t next = uint64_t{BitPosition} + bitCount;
    const uint64_t end = uint64_t{SizeInBytes} * 8;
    BitPosition = static_cast<uint32_t>(next < end ? next : end);
  }

  uint32_t Position() const { return BitPosition; }

 private:
  uint32_t ByteAt(uint32_t index) const { return index < SizeInBytes ? Bytes[index] : 0; }

  const uint8_t* Bytes;
  uint32_t SizeInBytes;
  uint32_t BitPosition;
};

}  // namespace tavrik::mpeg
