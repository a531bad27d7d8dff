#include "log/log_format.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace tavrik::log {
namespace {

// Appends with snprintf semantics, cutting at the end of the buffer.
class Output {
 public:
  Output(char* out, size_t capacity) : out_(out), capacity_(capacity) {
    if (capacity_ > 0) out_[0] = '\0';
  }

  template <typename T>
  void Append(const char* spec, T value) {
    if (Full()) return;
    int n = std::snprintf(out_ + length_, capacity_ - length_, spec, value);
    Advance(n);
  }

  void AppendChar(char c) {
    if (Full()) return;
    out_[length_++] = c;
    out_[length_] = '\0';
  }

  size_t Length() const { return length_; }

 private:
  bool Full() const { return capacity_ == 0 || length_ + 1 >= capacity_; }
  void Advance(int n) {
    if (n < 0) return;
    length_ += static_cast<size_t>(n);
    if (length_ > capacity_ - 1) length_ = capacity_ - 1;
  }

  char* out_;
  size_t capacity_;
  size_t length_ = 0;
};

// A float printed by an integer conversion prints as the integer C's cast
// would give (toward zero) where that is defined; beyond the target's range it
// saturates to the nearest end, and NaN prints as 0. The line stays readable
// and nothing depends on what an out-of-range cast happens to do.
int32_t SaturatedInt32(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483648.0) return INT32_MAX;
  if (value <= -2147483649.0) return INT32_MIN;
  return static_cast<int32_t>(value);
}

int64_t SaturatedInt64(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 9223372036854775808.0) return INT64_MAX;
  if (value < -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(value);
}

bool IsFlag(char c) { return c == '-' || c == '+' || c == ' ' || c == '#' || c == '0'; }
bool IsLengthModifier(char c) { return c == 'h' || c == 'l' || c == 'L' || c == 'q' || c == 'j' || c == 'z' || c == 't'; }

void FormatOne(Output& output, std::string spec, char conversion, const LogArg* given) {
  if (given == nullptr) return;  // a conversion without an argument prints nothing
  // A text buffer named by a numeric conversion prints as the pointer it is.
  LogArg asPointer(static_cast<const void*>(given->text));
  const LogArg* arg = given->kind == LogArg::Kind::Text && conversion != 's' ? &asPointer : given;
  switch (conversion) {
    case 'd':
    case 'i':
      switch (arg->kind) {
        case LogArg::Kind::Int32: output.Append((spec + "d").c_str(), arg->i32); break;
        case LogArg::Kind::UInt32: output.Append((spec + "d").c_str(), static_cast<int32_t>(arg->u32)); break;
        case LogArg::Kind::Pointer: output.Append((spec + "lld").c_str(), static_cast<long long>(arg->pointer)); break;
        case LogArg::Kind::Double: output.Append((spec + "d").c_str(), SaturatedInt32(arg->real)); break;
        case LogArg::Kind::Text: break;
      }
      break;
    case 'u':
    case 'x':
    case 'X':
    case 'o':
      switch (arg->kind) {
        case LogArg::Kind::Int32:
          output.Append((spec + conversion).c_str(), static_cast<uint32_t>(arg->i32));
          break;
        case LogArg::Kind::UInt32: output.Append((spec + conversion).c_str(), arg->u32); break;
        case LogArg::Kind::Pointer:
          output.Append((spec + "ll" + conversion).c_str(), static_cast<unsigned long long>(arg->pointer));
          break;
        case LogArg::Kind::Double:
          // Negative values wrap as an int32 argument's do: -1.0 prints FFFFFFFF.
          output.Append((spec + conversion).c_str(), static_cast<uint32_t>(SaturatedInt64(arg->real)));
          break;
        case LogArg::Kind::Text: break;
      }
      break;
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
      if (arg->kind == LogArg::Kind::Double) output.Append((spec + conversion).c_str(), arg->real);
      else if (arg->kind == LogArg::Kind::Int32) output.Append((spec + conversion).c_str(), double(arg->i32));
      break;
    case 's':
      if (arg->kind == LogArg::Kind::Text) output.Append((spec + "s").c_str(), arg->text ? arg->text : "(null)");
      break;
    case 'c':
      if (arg->kind == LogArg::Kind::Int32) output.Append((spec + "c").c_str(), arg->i32);
      break;
    default:
      break;
  }
}

}  // namespace

size_t FormatLine(char* out, size_t capacity, const char* format, std::span<const LogArg> args) {
  Output output(out, capacity);
  if (format == nullptr) return 0;
  size_t next = 0;
  const char* p = format;
  while (*p) {
    if (*p != '%') {
      output.AppendChar(*p++);
      continue;
    }
    const char* start = p++;
    if (*p == '%') {
      output.AppendChar('%');
      ++p;
      continue;
    }
    while (IsFlag(*p)) ++p;
    while (*p >= '0' && *p <= '9') ++p;
    if (*p == '.') {
      ++p;
      while (*p >= '0' && *p <= '9') ++p;
    }
    // The argument's own type decides the width; any length modifier in the
    // format is dropped.
    std::string spec(start, p);
    while (IsLengthModifier(*p)) ++p;
    if (*p == '\0') break;
    char conversion = *p++;
    const LogArg* arg = next < args.size() ? &args[next] : nullptr;
    ++next;
    FormatOne(output, std::move(spec), conversion, arg);
  }
  return output.Length();
}

}  // namespace tavrik::log
