// printf-style formatting of log lines over typed arguments. The call lines
// keep the library's historical formats ("0x%X" for handles and pointers,
// "%d", "%f", "%s"); each argument carries its own type, so a pointer printed
// with "%X" comes out whole (64 bits here) and a missing or mismatched
// argument can never read past the argument list. A float under an integer
// conversion prints its value cut toward zero, saturated at the ends of the
// conversion's range, and NaN as 0 (see log_format.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

namespace tavrik::log {

struct LogArg {
  enum class Kind { Int32, UInt32, Pointer, Double, Text };
  Kind kind;
  union {
    int32_t i32;
    uint32_t u32;
    uint64_t pointer;
    double real;
    const char* text;
  };

  LogArg(int32_t v) : kind(Kind::Int32), i32(v) {}
  LogArg(uint32_t v) : kind(Kind::UInt32), u32(v) {}
  LogArg(double v) : kind(Kind::Double), real(v) {}
  LogArg(float v) : kind(Kind::Double), real(v) {}
  LogArg(const char* v) : kind(Kind::Text), text(v) {}
  LogArg(char* v) : kind(Kind::Text), text(v) {}
  template <typename T>
    requires(!std::is_same_v<std::remove_cv_t<T>, char>)
  LogArg(T* v) : kind(Kind::Pointer), pointer(reinterpret_cast<uintptr_t>(v)) {}
  template <typename R, typename... A>
  LogArg(R (*fn)(A...)) : kind(Kind::Pointer), pointer(reinterpret_cast<uintptr_t>(fn)) {}
  LogArg(std::nullptr_t) : kind(Kind::Pointer), pointer(0) {}
  // Pointer-sized integers (file handles) print whole, like pointers.
  LogArg(intptr_t v) : kind(Kind::Pointer), pointer(static_cast<uint64_t>(v)) {}
};

// Formats into out (capacity bytes, always zero-terminated when capacity > 0);
// text that does not fit is cut. Returns the length written.
size_t FormatLine(char* out, size_t capacity, const char* format, std::span<const LogArg> args);

}  // namespace tavrik::log
