#include "log/log_format.h"

#include <gtest/gtest.h>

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
