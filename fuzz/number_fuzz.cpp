// Strict number reading: the readings of the 32-bit and the unbounded reader
// agree with a reference reader written here a second time, straight from the
// grammar, with its value kept digit by digit modulo 2^64; the 32-bit value is
// that value modulo 2^32, and the strict rule accepts exactly a whole reading.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "Kolmar/Util.h"

namespace {

// One code point of valid UTF-8 at `pos`, and its length.
char32_t decodeAt(std::string_view s, std::size_t pos, std::size_t& len) {
  // Reads one code point and sets len to its byte count. The input must be valid UTF-8, which
  // asText ensures, so no continuation byte is checked. For C3 A9, len is 2, the mask 0x7F >> 2 =
  // 0x1F keeps 3 from the lead byte, and 3 * 64 + 0x29 gives U+00E9.
  const unsigned char b = static_cast<unsigned char>(s[pos]);
  if (b < 0x80) return len = 1, b;
  len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
  char32_t c = b & (0x7F >> len);
  for (std::size_t i = 1; i < len; ++i) c = c * 64 + (static_cast<unsigned char>(s[pos + i]) & 0x3F);
  return c;
}

// The characters skip passes over: ASCII tab to carriage return, space, and the listed Unicode
// spaces.
bool isSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0xA0 || c == 0x1680 || c == 0x180E ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x202F || c == 0x205F || c == 0x3000;
}

// A minus followed by one of these is not a sign, so "--5" and "-+5" have no reading.
bool isSymbol(char c) { return std::string_view("!@#$%&*+./<=>?\\^|:-~").find(c) != std::string_view::npos; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

struct Ref {
  std::uint64_t value;  // modulo 2^64
  std::size_t end;      // where the rest begins
};

class Reference {
 public:
  explicit Reference(std::string_view s) : s_(s) {}

  // Reads an optionally negated literal, or a parenthesised group, after leading space. Space is
  // allowed inside the parentheses but is not consumed after the group. For "( 7 )" the inner
  // literal ends at 3, the closing parenthesis is found at 4, and the result is {7, 5}.
  std::optional<Ref> group(std::size_t pos) const {
    pos = skip(pos);
    if (pos < s_.size() && s_[pos] == '(') {
      const std::optional<Ref> inner = group(pos + 1);
      if (!inner) return std::nullopt;
      const std::size_t close = skip(inner->end);
      if (close >= s_.size() || s_[close] != ')') return std::nullopt;
      return Ref{inner->value, close + 1};
    }
    bool negative = false;
    // A sign may be followed by space ("- 5"), but not by a parenthesis: "-(5)" fails because a
    // literal must follow.
    if (pos < s_.size() && s_[pos] == '-') {
      if (pos + 1 < s_.size() && isSymbol(s_[pos + 1])) return std::nullopt;
      negative = true;
      pos = skip(pos + 1);
    }
    std::optional<Ref> lit = literal(pos);
    // Negation wraps modulo 2^64: "-5" becomes 2^64 - 5, whose low 32 bits read as the int32 -5.
    if (lit && negative) lit->value = 0 - lit->value;
    return lit;
  }

 private:
  std::size_t skip(std::size_t pos) const {
    while (pos < s_.size()) {
      std::size_t len;
      if (!isSpace(decodeAt(s_, pos, len))) break;
      pos += len;
    }
    return pos;
  }

  // Digits of the given radix from `pos`: their value modulo 2^64 and their end.
  std::size_t digits(std::size_t pos, unsigned radix, std::uint64_t& value) const {
    value = 0;
    for (; pos < s_.size(); ++pos) {
      const char c = s_[pos];
      unsigned d;
      if (isDigit(c)) {
        d = static_cast<unsigned>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        d = static_cast<unsigned>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        d = static_cast<unsigned>(c - 'A' + 10);
      } else {
        break;
      }
      if (d >= radix) break;
      value = value * radix + d;
    }
    return pos;
  }

  std::optional<Ref> literal(std::size_t pos) const {
    if (pos >= s_.size() || !isDigit(s_[pos])) return std::nullopt;
    // A 0x or 0o prefix selects radix 16 or 8.
    if (s_[pos] == '0' && pos + 1 < s_.size()) {
      const char mark = s_[pos + 1];
      const unsigned radix = (mark == 'x' || mark == 'X') ? 16 : (mark == 'o' || mark == 'O') ? 8 : 0;
      if (radix != 0) {
        std::uint64_t value;
        const std::size_t end = digits(pos + 2, radix, value);
        if (end > pos + 2) return Ref{value, end};
        return Ref{0, pos + 1};  // "0x" without a digit: the decimal 0
      }
    }
    std::uint64_t value;
    std::size_t end = digits(pos, 10, value);
    // "3.5" has no reading at all, while "3." reads 3 and leaves "." as the rest.
    if (end + 1 < s_.size() && s_[end] == '.' && isDigit(s_[end + 1])) return std::nullopt;  // a fraction
    // An exponent without digits, as in "2e" or "2e+", is left in the rest. "2e3" reads 2000.
    if (end < s_.size() && (s_[end] == 'e' || s_[end] == 'E')) {
      std::size_t e = end + 1;
      bool negativeExponent = false;
      if (e < s_.size() && (s_[e] == '+' || s_[e] == '-')) negativeExponent = s_[e++] == '-';
      if (e < s_.size() && isDigit(s_[e])) {
        // The exponent, saturated: 10^64 is a multiple of 2^64.
        std::uint64_t exponent = 0;
        std::size_t after = e;
        for (; after < s_.size() && isDigit(s_[after]); ++after) {
          exponent = exponent * 10 + static_cast<std::uint64_t>(s_[after] - '0');
          if (exponent > 64) exponent = 65;
        }
        // Only a zero exponent may be negative: "2e-0" reads 2, while "2e-1" has no reading.
        if (negativeExponent && exponent != 0) return std::nullopt;
        for (std::uint64_t i = 0; i < exponent && i < 64; ++i) value *= 10;
        // Any value times 10^64 is 0 modulo 2^64, so larger exponents need no further multiplying.
        if (exponent >= 64) value = 0;
        end = after;
      }
    }
    return Ref{value, end};
  }

  std::string_view s_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text = fuzzsupport::asText(data, size);
  const std::optional<Ref> ref = Reference(text).group(0);

  const auto narrow = kolmar::readInt32Prefix(text);
  const auto wide = kolmar::readUint64Prefix(text);
  FUZZ_CHECK(narrow.has_value() == ref.has_value());
  FUZZ_CHECK(wide.has_value() == ref.has_value());

  const std::optional<std::int32_t> strict = kolmar::parseInt32(text);
  const std::optional<std::uint64_t> strictWide = kolmar::parseUint64(text);
  // Strict parsing must succeed exactly when the reading takes the whole text, so trailing space,
  // as in "5 ", is refused.
  const bool whole = ref && ref->end == text.size();
  FUZZ_CHECK(strict.has_value() == whole);
  FUZZ_CHECK(strictWide.has_value() == whole);

  if (ref) {
    const std::string_view rest = std::string_view(text).substr(ref->end);
    // The 32-bit value is the low 32 bits reinterpreted: "4294967295" reads as -1.
    FUZZ_CHECK(narrow->value == static_cast<std::int32_t>(static_cast<std::uint32_t>(ref->value)));
    FUZZ_CHECK(narrow->rest == rest);
    // The rest must point into the input text itself, not into a copy.
    FUZZ_CHECK(narrow->rest.data() == text.data() + ref->end);
    FUZZ_CHECK(wide->value == ref->value);
    FUZZ_CHECK(static_cast<std::uint16_t>(wide->value) == static_cast<std::uint16_t>(ref->value));
    FUZZ_CHECK(wide->rest == rest);
    if (whole) FUZZ_CHECK(*strict == narrow->value && *strictWide == wide->value);
  }

  // parseInt32OrFail is the strict rule with a message.
  try {
    // On text that is not a whole reading, the call throws a Failure whose text is exactly the
    // given message.
    const std::int32_t value = kolmar::parseInt32OrFail("message", text);
    FUZZ_CHECK(whole && value == *strict);
  } catch (const kolmar::Failure& failure) {
    FUZZ_CHECK(!whole && std::string(failure.what()) == "message");
  }
  try {
    const std::uint64_t value = kolmar::parseUint64OrFail("message", text);
    FUZZ_CHECK(whole && value == *strictWide);
  } catch (const kolmar::Failure& failure) {
    FUZZ_CHECK(!whole && std::string(failure.what()) == "message");
  }
  return 0;
}
