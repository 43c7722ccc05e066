// The strict reading of integers from text.
#include "Kolmar/UtilNumbers.h"

#include <algorithm>

#include "Kolmar/UtilFailures.h"
#include "Kolmar/UtilText.h"

namespace kolmar {

namespace {

// A reading is made of tokens, with any white space before each: opening
// parentheses, an optional minus sign, one literal, and as many closing
// parentheses as opened. Each step below reads one of them from `pos`.

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The characters that, right after a "-", make it no minus sign.
bool isSymbolChar(char c) {
  static constexpr std::string_view symbols = "!@#$%&*+./<=>?\\^|:-~";
  return symbols.find(c) != std::string_view::npos;
}

// The value of `c` as a digit of `radix` (8, 10 or 16), or -1.
int digitValue(char c, unsigned radix) {
  if (radix == 16) return hexDigitValue(c);
  const int digit = isDigit(c) ? c - '0' : -1;
  return digit < static_cast<int>(radix) ? digit : -1;
}

// A literal, or a run of digits: its value modulo 2^64 and where it ends.
struct Literal {
  std::uint64_t value;
  std::size_t end;
};

// The digits of `radix` from `pos` on, as many as follow (possibly none).
Literal readDigits(std::string_view s, std::size_t pos, unsigned radix) {
  Literal digits{0, pos};
  while (digits.end < s.size()) {
    const int digit = digitValue(s[digits.end], radix);
    if (digit < 0) break;
    digits.value = digits.value * radix + static_cast<unsigned>(digit);
    ++digits.end;
  }
  return digits;
}

// A hexadecimal or octal literal: "0", then "x"/"X" or "o"/"O", then at least
// one digit of that radix. Nothing otherwise; the "0" is then read as a
// decimal literal and the letter is left over.
std::optional<Literal> readPrefixedLiteral(std::string_view s, std::size_t pos) {
  if (pos + 2 >= s.size() || s[pos] != '0') return std::nullopt;
  const char marker = s[pos + 1];
  const unsigned radix = (marker == 'x' || marker == 'X') ? 16 : (marker == 'o' || marker == 'O') ? 8 : 0;
  if (radix == 0 || digitValue(s[pos + 2], radix) < 0) return std::nullopt;
  return readDigits(s, pos + 2, radix);
}

// Whether a fraction starts at `pos`: "." and a digit.
bool startsFraction(std::string_view s, std::size_t pos) {
  return pos + 1 < s.size() && s[pos] == '.' && isDigit(s[pos + 1]);
}

struct Exponent {
  bool negative;
  std::uint64_t value;  // saturated at 64, which already makes any value 0
  std::size_t end;
};

// An exponent at `pos`: "e" or "E", an optional "+" or "-", and at least one
// digit. Nothing when those do not follow; the literal then ends before "e".
std::optional<Exponent> readExponent(std::string_view s, std::size_t pos) {
  if (pos >= s.size() || (s[pos] != 'e' && s[pos] != 'E')) return std::nullopt;
  Exponent exponent{false, 0, pos + 1};
  if (exponent.end < s.size() && (s[exponent.end] == '+' || s[exponent.end] == '-')) {
    exponent.negative = s[exponent.end] == '-';
    ++exponent.end;
  }
  if (exponent.end >= s.size() || !isDigit(s[exponent.end])) return std::nullopt;
  for (; exponent.end < s.size() && isDigit(s[exponent.end]); ++exponent.end) {
    exponent.value = std::min<std::uint64_t>(exponent.value * 10 + static_cast<unsigned>(s[exponent.end] - '0'), 64);
  }
  return exponent;
}

// `value` times ten to `exponent`, modulo 2^64, without forming the power:
// ten to the 64th and above is a multiple of 2^64, so the result is then 0.
std::uint64_t timesPowerOfTen(std::uint64_t value, std::uint64_t exponent) {
  if (exponent >= 64) return 0;
  for (std::uint64_t i = 0; i < exponent; ++i) value *= 10;
  return value;
}

// A decimal literal: digits, then an optional exponent. Nothing when it is not
// an integer: a fraction follows the digits, or the exponent is below zero.
std::optional<Literal> readDecimalLiteral(std::string_view s, std::size_t pos) {
  const Literal digits = readDigits(s, pos, 10);
  if (startsFraction(s, digits.end)) return std::nullopt;
  const std::optional<Exponent> exponent = readExponent(s, digits.end);
  if (!exponent) return digits;
  if (exponent->negative && exponent->value != 0) return std::nullopt;
  return Literal{timesPowerOfTen(digits.value, exponent->value), exponent->end};
}

// The literal token at `pos`: hexadecimal or octal when its prefix and a
// digit are there, decimal otherwise. Nothing when no digit is at `pos` or
// the literal is not an integer.
std::optional<Literal> readLiteral(std::string_view s, std::size_t pos) {
  if (pos >= s.size() || !isDigit(s[pos])) return std::nullopt;
  if (std::optional<Literal> prefixed = readPrefixedLiteral(s, pos)) return prefixed;
  return readDecimalLiteral(s, pos);
}

// Moves `pos` past the opening parentheses there, each with the white space
// after it; returns how many it passed.
std::size_t skipOpenings(std::string_view s, std::size_t& pos) {
  std::size_t depth = 0;
  while (pos < s.size() && s[pos] == '(') {
    ++depth;
    pos = skipWhiteSpace(s, pos + 1);
  }
  return depth;
}

// Moves `pos` past a minus sign and the white space after it; true when there
// was one. A "-" followed by another symbol character ("--", "-+", "-.") is
// no minus sign, and no literal can start there either.
bool skipMinus(std::string_view s, std::size_t& pos) {
  if (pos >= s.size() || s[pos] != '-') return false;
  if (pos + 1 < s.size() && isSymbolChar(s[pos + 1])) return false;
  pos = skipWhiteSpace(s, pos + 1);
  return true;
}

// Moves `pos` past `depth` closing parentheses, each after any white space;
// false when one is missing.
bool skipClosings(std::string_view s, std::size_t& pos, std::size_t depth) {
  for (std::size_t i = 0; i < depth; ++i) {
    pos = skipWhiteSpace(s, pos);
    if (pos >= s.size() || s[pos] != ')') return false;
    ++pos;
  }
  return true;
}

// The reading shared by both widths, with the value modulo 2^64.
std::optional<Reading<std::uint64_t>> readModulo64(std::string_view s) {
  std::size_t pos = skipWhiteSpace(s, 0);
  const std::size_t depth = skipOpenings(s, pos);
  const bool negative = skipMinus(s, pos);
  const std::optional<Literal> literal = readLiteral(s, pos);
  if (!literal) return std::nullopt;
  pos = literal->end;
  if (!skipClosings(s, pos, depth)) return std::nullopt;
  const std::uint64_t value = negative ? std::uint64_t{0} - literal->value : literal->value;
  return Reading<std::uint64_t>{value, s.substr(pos)};
}

// The strict rule: the value of a reading that took the whole text.
template <class T>
std::optional<T> wholeReading(const std::optional<Reading<T>>& reading) {
  if (!reading || !reading->rest.empty()) return std::nullopt;
  return reading->value;
}

// The value, or a Failure raised with `message`.
template <class T>
T valueOrFail(const std::optional<T>& value, const std::string& message) {
  if (!value) throw Failure(message);
  return *value;
}

}  // namespace

std::optional<Reading<std::int32_t>> readInt32Prefix(std::string_view text) {
  const auto r = readModulo64(text);
  if (!r) return std::nullopt;
  return Reading<std::int32_t>{static_cast<std::int32_t>(static_cast<std::uint32_t>(r->value)), r->rest};
}

std::optional<Reading<std::uint64_t>> readUint64Prefix(std::string_view text) { return readModulo64(text); }

std::optional<std::int32_t> parseInt32(std::string_view text) { return wholeReading(readInt32Prefix(text)); }

std::optional<std::uint64_t> parseUint64(std::string_view text) { return wholeReading(readUint64Prefix(text)); }

std::int32_t parseInt32OrFail(const std::string& message, std::string_view text) {
  return valueOrFail(parseInt32(text), message);
}

std::uint64_t parseUint64OrFail(const std::string& message, std::string_view text) {
  return valueOrFail(parseUint64(text), message);
}

}  // namespace kolmar
