// UTF-8 text, the system's white space, and hexadecimal digits.
#include "Kolmar/UtilText.h"

namespace kolmar {

// Tab through carriage return count as white space, as do the listed Unicode spaces; U+0085,
// U+2028 and U+2029 fall through to the default and are not white space, so a U+2028 in a board
// row stays a cell.
bool isWhiteSpace(char32_t c) {
  if (c >= 0x09 && c <= 0x0D) return true;
  switch (c) {
    case 0x20:
    case 0xA0:
    case 0x1680:
    case 0x180E:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

namespace {

// The length of the well-formed UTF-8 sequence at `pos`, or 0 when the bytes
// there do not form one; `out` receives its code point.
std::size_t decodeUtf8At(std::string_view text, std::size_t pos, char32_t& out) {
  const std::size_t n = text.size();
  if (pos >= n) return 0;
  const unsigned char b0 = static_cast<unsigned char>(text[pos]);
  if (b0 < 0x80) {
    out = b0;
    return 1;
  }
  std::size_t len;
  char32_t value;
  char32_t smallest;
  // Lead bytes C0 and C1 are left out because they could only start an overlong two-byte form, and
  // F5 to FF because they would give values above U+10FFFF; a continuation byte used as a lead
  // also reaches the final return 0.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, value = b0 & 0x1F, smallest = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, value = b0 & 0x0F, smallest = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, value = b0 & 0x07, smallest = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is malformed, not read short.
  if (n - pos < len) return 0;
  for (std::size_t i = 1; i < len; ++i) {
    const unsigned char b = static_cast<unsigned char>(text[pos + i]);
    if ((b & 0xC0) != 0x80) return 0;
    value = (value << 6) | (b & 0x3F);
  }
  // The smallest bound rejects overlong forms: E0 80 80 decodes to 0, below 0x800, so it gives 0.
  // ED A0 80 is the surrogate U+D800 and is rejected too.
  if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  out = value;
  return len;
}

}  // namespace

// At the end of the text it returns 0 without moving pos, so callers test pos first. A malformed
// byte such as 0xFF comes back as U+00FF and moves pos by one, so each call inside the text
// advances.
char32_t nextCodePoint(std::string_view text, std::size_t& pos) {
  if (pos >= text.size()) return 0;
  char32_t c = 0;
  const std::size_t len = decodeUtf8At(text, pos, c);
  if (len == 0) {
    c = static_cast<unsigned char>(text[pos]);
    ++pos;
    return c;
  }
  pos += len;
  return c;
}

// The length follows from the value: U+00E9 gives C3 A9, and U+3000 gives E3 80 80.
void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | ((c >> 18) & 0x07)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Empty input is valid; the first malformed sequence ends the scan with false.
bool isValidUtf8(std::string_view bytes) {
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    char32_t c;
    const std::size_t len = decodeUtf8At(bytes, pos, c);
    if (len == 0) return false;
    pos += len;
  }
  return true;
}

int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes into a copy of the position, so a code point that is not blank is looked at but not
// consumed; multi-byte blanks such as U+3000 are passed whole.
std::size_t skipWhiteSpace(std::string_view text, std::size_t pos) {
  while (pos < text.size()) {
    std::size_t next = pos;
    if (!isWhiteSpace(nextCodePoint(text, next))) break;
    pos = next;
  }
  return pos;
}

}  // namespace kolmar
