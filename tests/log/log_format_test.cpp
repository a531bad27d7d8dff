/*
 * Tests FormatLine, which writes a format string and a list of typed LogArg values into a fixed
 * buffer. Each conversion is printed by the argument's own type rather than by its letter or
 * length modifier, and floats under integer conversions saturate. The common conversions are
 * compared against snprintf output. A helper guards one byte past the buffer so that any overrun
 * shows up.
 */
#include "log/log_format.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <random>
#include <limits>

#include <string>
#include <vector>

namespace tavrik::log {
namespace {

// Gives FormatLine only capacity bytes but allocates one more, filled with '#'; if that last byte
// changes, the line overran. The result is read as a C string, so FormatLine must terminate within
// capacity: with capacity 4, "abcdef" becomes "abc".
std::string Format(const char* format, std::vector<LogArg> args, size_t capacity = 1024) {
  std::vector<char> out(capacity + 1, '#');
  FormatLine(out.data(), capacity, format, args);
  EXPECT_EQ(out[capacity], '#') << "wrote past the buffer";
  return out.data();
}

TEST(LogFormat, PrintsEachArgumentByItsOwnType) {
  // A value wider than 32 bits, so a pointer cut to a handle's width would show.
  void* pointer = reinterpret_cast<void*>(uintptr_t{0x7F00DEADBEEF});
  struct Case {
    const char* format;
    std::vector<LogArg> args;
    std::string expected;
  } cases[] = {
      {"TAVRIK_Channel_SetVolume(0x%X, %d)", {int32_t(0x00010203), int32_t(-5)}, "TAVRIK_Channel_SetVolume(0x10203, -5)"},
      {"0x%X", {int32_t(-1)}, "0xFFFFFFFF"},  // handles stay 32-bit
      {"0x%X", {pointer}, "0x7F00DEADBEEF"},  // pointers print whole
      {"%d", {static_cast<void*>(nullptr)}, "0"},
      {"(0x%X, %s)", {static_cast<char*>(nullptr), "name"}, "(0x0, name)"},  // a text buffer as a pointer
      {"%f", {1.5f}, "1.500000"},
      {"[%.2d] %s", {int32_t(7), "text"}, "[07] text"},
      {"%s", {static_cast<const char*>(nullptr)}, "(null)"},
      {"100%% of %d", {int32_t(3)}, "100% of 3"},
      {"a %d b %d c", {int32_t(1)}, "a 1 b  c"},  // a missing argument prints nothing
      {"%ld %lX", {int32_t(-2), int32_t(255)}, "-2 FF"},  // length modifiers follow the argument
  };
  for (const Case& c : cases) EXPECT_EQ(Format(c.format, c.args), c.expected) << c.format;
}

// Built with UBSan (TAVRIK_SANITIZE=ON), an out-of-range float-to-integer
// cast here stops the test.
TEST(LogFormat, FloatUnderAnIntegerConversionSaturatesAndNaNPrintsZero) {
  // Signed %d clamps to the int32 range, while %X and %u clamp to the int64 range and print the
  // low 32 bits, so 3e9 prints 0xB2D05E00 and -1.0 prints 0xFFFFFFFF.
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInfinity = std::numeric_limits<float>::infinity();
  struct Case {
    const char* format;
    float value;
    std::string expected;
  } cases[] = {
      {"%d", 12.75f, "12"},
      {"%d", -12.75f, "-12"},
      {"%d", kNaN, "0"},
      {"%d", -kNaN, "0"},
      {"%d", 3e9f, "2147483647"},
      {"%d", -3e9f, "-2147483648"},
      {"%d", kInfinity, "2147483647"},
      {"%d", -kInfinity, "-2147483648"},
      {"%d", 2147483520.0f, "2147483520"},  // the largest float below 2^31 is kept
      {"0x%X", 255.9f, "0xFF"},
      {"0x%X", -1.0f, "0xFFFFFFFF"},
      {"0x%X", 3e9f, "0xB2D05E00"},
      {"0x%X", kNaN, "0x0"},
      {"0x%X", 1e30f, "0xFFFFFFFF"},  // saturated at 2^63 - 1, whose low 32 bits are all set
      {"0x%X", -1e30f, "0x0"},        // saturated at -2^63
      {"%u", kInfinity, "4294967295"},
  };
  for (const Case& c : cases) EXPECT_EQ(Format(c.format, {c.value}), c.expected) << c.format << " " << c.value;
}

// The common conversions are formatted without printf; they must print what
// printf prints for the same value.
TEST(LogFormat, CommonConversionsPrintAsPrintfDoes) {
  char expected[512];
  for (int32_t value : {0, 7, -7, 123, -123456, INT32_MAX, INT32_MIN}) {
    for (const char* format : {"%d", "%.2d", "%.3d", "%.0d", "%X", "%x", "%u", "%o", "%.2u", "0x%X"}) {
      std::snprintf(expected, sizeof expected, format, value);
      EXPECT_EQ(Format(format, {value}), expected) << format << " " << value;
    }
  }
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  // Halfway values such as 0.5, 2.5 and 0.125 test rounding at low precision, and 999999.9999995
  // tests a carry. 1e-320 is subnormal, and 9.3e18 and 1.5e19 lie beyond 2^63.
  for (double value : {0.0, -0.0, 1.5, 0.1, double(0.1f), 5e-7, 4.9999995e-7, 2.5e-6, -1234.5678915, 1e15, -1e20,
                       0.5, 2.5, -3.5, 0.125, 0.375, 999999.9999995, 1e-320, -1e-300, 4e18, 9.3e18, 1.5e19,
                       double(std::numeric_limits<float>::max()), 1e300, kNaN, -kNaN, kInfinity, -kInfinity}) {
    for (const char* format : {"%f", "%.2f", "%.0f", "%.3f", "%.9f", "%.12f"}) {
      std::snprintf(expected, sizeof expected, format, value);
      EXPECT_EQ(Format(format, {value}), expected) << format << " " << value;
    }
  }
  // Floats of every magnitude, as the callers' records hold them.
  std::mt19937 bitsSource(1234);
  for (int i = 0; i < 20000; ++i) {
    // Random bit patterns also cover NaNs, infinities and subnormals; ASSERT stops at the first
    // mismatch instead of reporting thousands.
    const double value = std::bit_cast<float>(static_cast<uint32_t>(bitsSource()));
    for (const char* format : {"%f", "%.3f"}) {
      std::snprintf(expected, sizeof expected, format, value);
      ASSERT_EQ(Format(format, {value}), expected) << format << " " << value;
    }
  }
  void* pointer = reinterpret_cast<void*>(uintptr_t{0xFFFF8000DEADBEEF});
  for (const char* format : {"%X", "%x", "%d", "%u"}) {
    // printf reads the pointer as a 64-bit integer through an inserted ll, so "%d" becomes "%lld"
    // and the pointer prints whole under every conversion.
    std::snprintf(expected, sizeof expected, std::string(format).insert(1, "ll").c_str(),
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(pointer)));
    EXPECT_EQ(Format(format, {pointer}), expected) << format;
  }
  // Flags and widths still go through printf.
  EXPECT_EQ(Format("[%5d|%-4X|%08.3f|%+d|%.3s]", {int32_t(42), int32_t(255), 3.14159, int32_t(9), "abcdef"}),
            "[   42|FF  |0003.142|+9|abc]");
}

TEST(LogFormat, CutsTextThatDoesNotFit) {
  std::string longName(3000, 'x');
  // With the default capacity of 1024, the line keeps 1023 characters and its terminator.
  std::string cut = Format("TAVRIK_Sample_LoadFile(%s, %d, 0x%X)", {longName.c_str(), int32_t(0), int32_t(0)});
  EXPECT_EQ(cut.size(), 1023u);
  EXPECT_EQ(cut.rfind("TAVRIK_Sample_LoadFile(xxx", 0), 0u);
  EXPECT_EQ(Format("abcdef", {}, 4), "abc");
  // A number is cut the same way: 123456 keeps its first three digits.
  EXPECT_EQ(Format("%d", {int32_t(123456)}, 4), "123");
}

}  // namespace
}  // namespace tavrik::log
