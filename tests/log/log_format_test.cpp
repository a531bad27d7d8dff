#include "log/log_format.h"

#include <gtest/gtest.h>

#include <limits>

#include <string>
#include <vector>

namespace tavrik::log {
namespace {

std::string Format(const char* format, std::vector<LogArg> args, size_t capacity = 1024) {
  std::vector<char> out(capacity + 1, '#');
  FormatLine(out.data(), capacity, format, args);
  EXPECT_EQ(out[capacity], '#') << "wrote past the buffer";
  return out.data();
}

TEST(LogFormat, PrintsEachArgumentByItsOwnType) {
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

TEST(LogFormat, CutsTextThatDoesNotFit) {
  std::string longName(3000, 'x');
  std::string cut = Format("TAVRIK_Sample_LoadFile(%s, %d, 0x%X)", {longName.c_str(), int32_t(0), int32_t(0)});
  EXPECT_EQ(cut.size(), 1023u);
  EXPECT_EQ(cut.rfind("TAVRIK_Sample_LoadFile(xxx", 0), 0u);
  EXPECT_EQ(Format("abcdef", {}, 4), "abc");
  EXPECT_EQ(Format("%d", {int32_t(123456)}, 4), "123");
}

}  // namespace
}  // namespace tavrik::log
