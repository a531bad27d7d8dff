#include "log/log_format.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace tavrik::log {
namespace {

// Appends with snprintf semantics, cutting at the end of the buffer.
class Output {
 public:
  Output(char* out, size_t capacity) : out_(out), capacity_(capacity) {
    if (capacity_ > 0) out_[0] = '\0';
  }

  // Anything beyond the common conversions goes through snprintf.
  template <typename T>
  void AppendPrintf(const char* spec, T value) {
    if (Full()) return;
    int n = std::snprintf(out_ + length_, capacity_ - length_, spec, value);
    Advance(n);
  }

  void AppendBytes(const char* bytes, size_t count) {
    if (Full()) return;
    count = std::min(count, capacity_ - 1 - length_);
    std::memcpy(out_ + length_, bytes, count);
    length_ += count;
    out_[length_] = '\0';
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

// One conversion as the format gives it: "%", flags, width, precision and
// the conversion letter, without length modifiers (the argument's own type
// decides its width).
struct Conversion {
  char spec[32] = {};  // "%" with flags, width and precision
  bool plain = true;   // no flags and no width
  int precision = -1;  // none
  char letter = 0;

  // spec with a length modifier and a letter, for snprintf.
  void PrintfSpec(char (&out)[40], const char* lengthModifier, char conversion) const {
    std::snprintf(out, sizeof out, "%s%s%c", spec, lengthModifier, conversion);
  }
};

// %d, %u, %x, %X and %o without flags or width: digits with at least
// precision of them, as printf gives (%.0d of 0 prints nothing).
void AppendInteger(Output& output, uint64_t magnitude, bool negative, unsigned base, bool upper, int precision) {
  const char* digitChars = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  char digits[96];
  char* end = digits + sizeof digits;
  char* p = end;
  for (uint64_t v = magnitude; v != 0; v /= base) *--p = digitChars[v % base];
  const int wanted = precision < 0 ? 1 : std::min(precision, 64);
  while (end - p < wanted) *--p = '0';
  if (negative) *--p = '-';
  output.AppendBytes(p, static_cast<size_t>(end - p));
}

void AppendSigned(Output& output, int64_t value, int precision) {
  const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  AppendInteger(output, magnitude, value < 0, 10, false, precision);
}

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

void AppendUnsigned(Output& output, const Conversion& c, uint64_t value, bool wide) {
  if (c.plain) {
    const unsigned base = c.letter == 'o' ? 8 : c.letter == 'u' ? 10 : 16;
    AppendInteger(output, value, false, base, c.letter == 'X', c.precision);
    return;
  }
  char spec[40];
  c.PrintfSpec(spec, wide ? "ll" : "", c.letter);
  if (wide) output.AppendPrintf(spec, static_cast<unsigned long long>(value));
  else output.AppendPrintf(spec, static_cast<uint32_t>(value));
}

void AppendSignedConversion(Output& output, const Conversion& c, int64_t value, bool wide) {
  if (c.plain) {
    AppendSigned(output, value, c.precision);
    return;
  }
  char spec[40];
  c.PrintfSpec(spec, wide ? "ll" : "", 'd');
  if (wide) output.AppendPrintf(spec, static_cast<long long>(value));
  else output.AppendPrintf(spec, static_cast<int32_t>(value));
}

// %f with up to 9 decimals of a value below 2^63, printed exactly as printf
// does: the value is mantissa * 2^exponent, so value * 10^decimals is an
// integer (at most 83 bits) shifted by the exponent, rounded to nearest with
// ties to even. False for anything else.
bool AppendFixedExactly(Output& output, double value, int decimals) {
  static constexpr uint32_t kPowersOf10[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};
  if (!std::isfinite(value) || decimals < 0 || decimals > 9) return false;
  const uint64_t bits = std::bit_cast<uint64_t>(value);
  const int biasedExponent = static_cast<int>((bits >> 52) & 0x7FF);
  uint64_t mantissa = bits & ((uint64_t{1} << 52) - 1);
  int exponent = -1074;
  if (biasedExponent != 0) {
    mantissa |= uint64_t{1} << 52;
    exponent = biasedExponent - 1075;
  }
  if (exponent > 10) return false;  // 2^63 and above
  using u128 = unsigned __int128;
  const u128 scaled = static_cast<u128>(mantissa) * kPowersOf10[decimals];
  u128 rounded;
  if (exponent >= 0) {
    rounded = scaled << exponent;
  } else if (-exponent >= 128) {
    rounded = 0;  // below half of the last decimal
  } else {
    const int shift = -exponent;
    rounded = scaled >> shift;
    const u128 remainder = scaled - (rounded << shift);
    const u128 half = static_cast<u128>(1) << (shift - 1);
    if (remainder > half || (remainder == half && (rounded & 1) != 0)) ++rounded;
  }
  const uint64_t whole = static_cast<uint64_t>(rounded / kPowersOf10[decimals]);
  const uint64_t fraction = static_cast<uint64_t>(rounded % kPowersOf10[decimals]);
  char digits[32];
  char* end = digits + sizeof digits;
  char* p = end;
  for (int i = 0; i < decimals; ++i) {
    *--p = static_cast<char>('0' + fraction / kPowersOf10[i] % 10);
  }
  if (decimals > 0) *--p = '.';
  uint64_t v = whole;
  do {
    *--p = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  if ((bits >> 63) != 0) *--p = '-';
  output.AppendBytes(p, static_cast<size_t>(end - p));
  return true;
}

// %f without printf where it can be: exactly for the common values, through
// to_chars (printf's digits without its locale and argument machinery) for
// the rest; anything else goes through snprintf.
void AppendReal(Output& output, const Conversion& c, double value) {
  if (c.plain && c.letter == 'f' && AppendFixedExactly(output, value, c.precision < 0 ? 6 : c.precision)) return;
  if (c.plain && c.letter == 'f' && c.precision <= 40) {
    char digits[400];
    auto [end, error] = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed,
                                      c.precision < 0 ? 6 : c.precision);
    if (error == std::errc()) {
      output.AppendBytes(digits, static_cast<size_t>(end - digits));
      return;
    }
  }
  char spec[40];
  c.PrintfSpec(spec, "", c.letter);
  output.AppendPrintf(spec, value);
}

void FormatOne(Output& output, const Conversion& c, const LogArg* given) {
  if (given == nullptr) return;  // a conversion without an argument prints nothing
  // A text buffer named by a numeric conversion prints as the pointer it is.
  LogArg asPointer(static_cast<const void*>(given->text));
  const LogArg* arg = given->kind == LogArg::Kind::Text && c.letter != 's' ? &asPointer : given;
  switch (c.letter) {
    case 'd':
    case 'i':
      switch (arg->kind) {
        case LogArg::Kind::Int32: AppendSignedConversion(output, c, arg->i32, false); break;
        case LogArg::Kind::UInt32: AppendSignedConversion(output, c, static_cast<int32_t>(arg->u32), false); break;
        case LogArg::Kind::Pointer: AppendSignedConversion(output, c, static_cast<int64_t>(arg->pointer), true); break;
        case LogArg::Kind::Double: AppendSignedConversion(output, c, SaturatedInt32(arg->real), false); break;
        case LogArg::Kind::Text: break;
      }
      break;
    case 'u':
    case 'x':
    case 'X':
    case 'o':
      switch (arg->kind) {
        case LogArg::Kind::Int32: AppendUnsigned(output, c, static_cast<uint32_t>(arg->i32), false); break;
        case LogArg::Kind::UInt32: AppendUnsigned(output, c, arg->u32, false); break;
        case LogArg::Kind::Pointer: AppendUnsigned(output, c, arg->pointer, true); break;
        case LogArg::Kind::Double:
          // Negative values wrap as an int32 argument's do: -1.0 prints FFFFFFFF.
          AppendUnsigned(output, c, static_cast<uint32_t>(SaturatedInt64(arg->real)), false);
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
      if (arg->kind == LogArg::Kind::Double) AppendReal(output, c, arg->real);
      else if (arg->kind == LogArg::Kind::Int32) AppendReal(output, c, double(arg->i32));
      break;
    case 's':
      if (arg->kind == LogArg::Kind::Text) {
        const char* text = arg->text ? arg->text : "(null)";
        if (c.plain && c.precision < 0) {
          output.AppendBytes(text, std::strlen(text));
        } else {
          char spec[40];
          c.PrintfSpec(spec, "", 's');
          output.AppendPrintf(spec, text);
        }
      }
      break;
    case 'c':
      if (arg->kind == LogArg::Kind::Int32) {
        char spec[40];
        c.PrintfSpec(spec, "", 'c');
        output.AppendPrintf(spec, arg->i32);
      }
      break;
    default:
      break;
  }
}

int ParseDigits(const char*& p) {
  int value = 0;
  while (*p >= '0' && *p <= '9') {
    if (value < 100000) value = value * 10 + (*p - '0');
    ++p;
  }
  return value;
}

}  // namespace

size_t FormatLine(char* out, size_t capacity, const char* format, std::span<const LogArg> args) {
  Output output(out, capacity);
  if (format == nullptr) return 0;
  size_t next = 0;
  const char* p = format;
  while (*p) {
    if (*p != '%') {
      const size_t literalBytes = std::strcspn(p, "%");
      output.AppendBytes(p, literalBytes);
      p += literalBytes;
      continue;
    }
    const char* start = p++;
    if (*p == '%') {
      output.AppendChar('%');
      ++p;
      continue;
    }
    Conversion c;
    while (IsFlag(*p)) {
      c.plain = false;
      ++p;
    }
    if (*p >= '1' && *p <= '9') {
      c.plain = false;
      ParseDigits(p);
    }
    if (*p == '.') {
      ++p;
      c.precision = ParseDigits(p);
    }
    const size_t specBytes = static_cast<size_t>(p - start);
    if (specBytes >= sizeof c.spec) break;  // no conversion is that long: the rest is not a format
    std::memcpy(c.spec, start, specBytes);
    while (IsLengthModifier(*p)) ++p;
    if (*p == '\0') break;
    c.letter = *p++;
    const LogArg* arg = next < args.size() ? &args[next] : nullptr;
    ++next;
    FormatOne(output, c, arg);
  }
  return output.Length();
}

}  // namespace tavrik::log
