// Reads a fuzzer's bytes as values: bytes, integers and floats that favour
// the values where behaviour changes (0, 1, -1, range edges, NaN and the
// infinities) and otherwise take four raw bytes. Past the end every read
// gives 0, so any prefix of an input is an input too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

namespace tavrik::fuzz {

class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, size_t sizeInBytes) : data_(data), size_(sizeInBytes) {}

  bool Done() const { return position_ >= size_; }

  uint8_t Byte() { return position_ < size_ ? data_[position_++] : 0; }
  // Little-endian; each byte is read in its own statement, so the order is
  // the same under every compiler.
  uint16_t U16() {
    const uint16_t low = Byte();
    return static_cast<uint16_t>(low | Byte() << 8);
  }
  uint32_t U32() {
    const uint32_t low = U16();
    return low | static_cast<uint32_t>(U16()) << 16;
  }

  // A selector byte below kRawTag picks a value from the table; kRawTag and
  // above take the next four bytes as they are.
  int32_t Int() {
    static constexpr int32_t kTable[] = {0,    1,     2,     -1,    3,      50,     100,    101,
                                         255,  256,   1000,  5000,  5001,   44100,  48000,  100000,
                                         100001, -4,  std::numeric_limits<int32_t>::min(),
                                         std::numeric_limits<int32_t>::max(), 99,     10,     360, 361};
    const uint8_t tag = Byte();
    if (tag >= kRawTag) return static_cast<int32_t>(U32());
    return kTable[tag % (sizeof kTable / sizeof kTable[0])];
  }

  float Float() {
    static constexpr float kTable[] = {0.0f,   -0.0f,  1.0f,    -1.0f,   0.5f,    2.0f,
                                       10.0f,  10.5f,  1e9f,    1e-30f,  100.0f,  -100.0f,
                                       1e38f,  -1e38f, std::numeric_limits<float>::denorm_min(),
                                       std::numeric_limits<float>::quiet_NaN(),
                                       std::numeric_limits<float>::infinity(),
                                       -std::numeric_limits<float>::infinity()};
    const uint8_t tag = Byte();
    if (tag >= kRawTag) {
      const uint32_t bits = U32();
      float value;
      std::memcpy(&value, &bits, sizeof value);
      return value;
    }
    return kTable[tag % (sizeof kTable / sizeof kTable[0])];
  }

  // Fills a record with raw bytes.
  void Fill(void* record, size_t sizeInBytes) {
    auto* out = static_cast<uint8_t*>(record);
    for (size_t i = 0; i < sizeInBytes; ++i) out[i] = Byte();
  }

  static constexpr uint8_t kRawTag = 200;

 private:
  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
};

}  // namespace tavrik::fuzz
