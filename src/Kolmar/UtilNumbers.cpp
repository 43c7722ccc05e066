// The strict reading of integers from text.
#include "Kolmar/UtilNumbers.h"

#include "Kolmar/UtilFailures.h"
#include "Kolmar/UtilText.h"

namespace kolmar {

namespace {

bool isSymbolChar(char c) {
  static constexpr std::string_view symbols = "!@#$%&*+./<=>?\\^|:-~";
  return symbols.find(c) != std::string_view::npos;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isOctDigit(char c) { return c >= '0' && c <= '7'; }
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

struct Literal {
  std::uint64_t value;  // modulo 2^64
  std::size_t end;
};

// The literal token at `p`; nothing when there is none or when it is not an
// integer (a fraction, a negative exponent).
std::optional<Literal> readLiteral(std::string_view s, std::size_t p) {
  const std::size_t n = s.size();
  if (p >= n || !isDigit(s[p])) return std::nullopt;
  std::uint64_t value = 0;
  if (s[p] == '0' && p + 2 < n) {
    const char marker = s[p + 1];
    if ((marker == 'x' || marker == 'X') && hexValue(s[p + 2]) >= 0) {
      std::size_t q = p + 2;
      for (; q < n && hexValue(s[q]) >= 0; ++q) value = value * 16 + static_cast<unsigned>(hexValue(s[q]));
      return Literal{value, q};
    }
    if ((marker == 'o' || marker == 'O') && isOctDigit(s[p + 2])) {
      std::size_t q = p + 2;
      for (; q < n && isOctDigit(s[q]); ++q) value = value * 8 + static_cast<unsigned>(s[q] - '0');
      return Literal{value, q};
    }
  }
  std::size_t q = p;
  for (; q < n && isDigit(s[q]); ++q) value = value * 10 + static_cast<unsigned>(s[q] - '0');
  if (q + 1 < n && s[q] == '.' && isDigit(s[q + 1])) return std::nullopt;  // a fraction
  if (q < n && (s[q] == 'e' || s[q] == 'E')) {
    std::size_t e = q + 1;
    bool negative = false;
    if (e < n && (s[e] == '+' || s[e] == '-')) {
      negative = s[e] == '-';
      ++e;
    }
    if (e < n && isDigit(s[e])) {
      std::uint64_t exponent = 0;  // saturates at 64: 10^64 and above are 0 modulo 2^64
      for (; e < n && isDigit(s[e]); ++e) {
        exponent = exponent * 10 + static_cast<unsigned>(s[e] - '0');
        if (exponent > 64) exponent = 64;
      }
      if (negative && exponent != 0) return std::nullopt;
      if (exponent >= 64) {
        value = 0;
      } else {
        for (std::uint64_t i = 0; i < exponent; ++i) value *= 10;
      }
      q = e;
    }
  }
  return Literal{value, q};
}

std::optional<Reading<std::uint64_t>> readModulo64(std::string_view s) {
  const std::size_t n = s.size();
  std::size_t p = skipWhiteSpace(s, 0);
  std::size_t depth = 0;
  while (p < n && s[p] == '(') {
    ++depth;
    p = skipWhiteSpace(s, p + 1);
  }
  bool negative = false;
  if (p < n && s[p] == '-' && !(p + 1 < n && isSymbolChar(s[p + 1]))) {
    negative = true;
    p = skipWhiteSpace(s, p + 1);
  }
  const auto literal = readLiteral(s, p);
  if (!literal) return std::nullopt;
  p = literal->end;
  for (std::size_t i = 0; i < depth; ++i) {
    p = skipWhiteSpace(s, p);
    if (p >= n || s[p] != ')') return std::nullopt;
    ++p;
  }
  const std::uint64_t value = negative ? std::uint64_t{0} - literal->value : literal->value;
  return Reading<std::uint64_t>{value, s.substr(p)};
}

}  // namespace

std::optional<Reading<std::int32_t>> readInt32Prefix(std::string_view text) {
  const auto r = readModulo64(text);
  if (!r) return std::nullopt;
  return Reading<std::int32_t>{static_cast<std::int32_t>(static_cast<std::uint32_t>(r->value)), r->rest};
}

std::optional<Reading<std::uint64_t>> readUint64Prefix(std::string_view text) { return readModulo64(text); }

std::optional<std::int32_t> parseInt32(std::string_view text) {
  const auto r = readInt32Prefix(text);
  if (!r || !r->rest.empty()) return std::nullopt;
  return r->value;
}

std::optional<std::uint64_t> parseUint64(std::string_view text) {
  const auto r = readUint64Prefix(text);
  if (!r || !r->rest.empty()) return std::nullopt;
  return r->value;
}

std::int32_t parseInt32OrFail(const std::string& message, std::string_view text) {
  const auto v = parseInt32(text);
  if (!v) throw Failure(message);
  return *v;
}

std::uint64_t parseUint64OrFail(const std::string& message, std::string_view text) {
  const auto v = parseUint64(text);
  if (!v) throw Failure(message);
  return *v;
}

}  // namespace kolmar
