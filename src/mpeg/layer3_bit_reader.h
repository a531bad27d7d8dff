// Most-significant-bit-first reader over Layer III side information and main
// data. It never reads outside the bytes it was given: positions past the end
// read as zeros.
#pragma once

#include <cstdint>
#include <cstring>

namespace tavrik::mpeg {

class Layer3BitReader {
 public:
  // bytes must stay readable for sizeInBytes + 8 bytes when sizeInBytes >= 8:
  // the reader loads 8 bytes at a time while that many remain.
  Layer3BitReader(const uint8_t* bytes, uint32_t sizeInBytes, uint32_t bitPosition = 0)
      : bytes_(bytes), sizeInBytes_(sizeInBytes) {
    SetBitPosition(bitPosition);
  }

  // Makes at least kMinimumCachedBits available to PeekCached and SkipCached:
  // enough for one Huffman pair with its linbits and signs (at most 47 bits).
  static constexpr uint32_t kMinimumCachedBits = 57;
  void Refill() {
    if (cachedBits_ >= kMinimumCachedBits) return;
    if (nextByte_ + 8 <= sizeInBytes_) {
      uint64_t word;
      std::memcpy(&word, bytes_ + nextByte_, sizeof word);
      word = __builtin_bswap64(word);
      // Bits past the counted bytes are the same bytes the next refill
      // brings in again, so OR-ing them early does no harm.
      cache_ |= word >> cachedBits_;
      const uint32_t addedBytes = (64 - cachedBits_) >> 3;
      nextByte_ += addedBytes;
      cachedBits_ += addedBytes * 8;
      return;
    }
    while (cachedBits_ <= 56) {
      const uint64_t byte = nextByte_ < sizeInBytes_ ? bytes_[nextByte_] : 0;
      cache_ |= byte << (56 - cachedBits_);
      ++nextByte_;
      cachedBits_ += 8;
    }
  }
  // Valid for up to the bits Refill guaranteed; bitCount 1..32.
  uint32_t PeekCached(uint32_t bitCount) const { return static_cast<uint32_t>(cache_ >> (64 - bitCount)); }
  // PeekCached(64 - shift), for a width worked out once outside a loop.
  uint32_t PeekShifted(uint32_t shift) const { return static_cast<uint32_t>(cache_ >> shift); }
  void SkipCached(uint32_t bitCount) {
    cache_ <<= bitCount;
    cachedBits_ -= bitCount;
  }
  uint32_t ReadCached(uint32_t bitCount) {
    const uint32_t value = PeekCached(bitCount);
    SkipCached(bitCount);
    return value;
  }

  // Up to 32 bits, right aligned in the result; 0 bits give 0.
  uint32_t Peek(uint32_t bitCount) {
    if (bitCount == 0) return 0;
    Refill();
    return PeekCached(bitCount);
  }
  void Skip(uint32_t bitCount) {
    while (bitCount > 32) {
      Refill();
      SkipCached(32);
      bitCount -= 32;
    }
    Refill();
    SkipCached(bitCount);
  }
  uint32_t Read(uint32_t bitCount) {
    if (bitCount == 0) return 0;
    Refill();
    return ReadCached(bitCount);
  }
  uint32_t ReadBit() { return Read(1); }

  uint32_t BitPosition() const { return nextByte_ * 8 - cachedBits_; }
  // Bits PeekCached and SkipCached may use before the next Refill.
  uint32_t CachedBits() const { return cachedBits_; }
  void SetBitPosition(uint32_t bitPosition) {
    nextByte_ = bitPosition >> 3;
    cache_ = 0;
    cachedBits_ = 0;
    Refill();
    SkipCached(bitPosition & 7);
  }

 private:
  const uint8_t* bytes_;
  uint32_t sizeInBytes_;
  uint32_t nextByte_ = 0;   // next byte to load into the cache
  uint64_t cache_ = 0;      // upcoming bits, most significant first
  uint32_t cachedBits_ = 0;  // valid bits in cache_
};

}  // namespace tavrik::mpeg
