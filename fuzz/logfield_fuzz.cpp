// An answer as the log writes it: whatever bytes it holds, the field holds no
// control character (C0, DEL or C1) and no line or paragraph separator, so
// no reader can take it for more than one line; it reads back to exactly the
// answer; and an answer without anything to escape is written as it came.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "Kolmar/Game/Game.h"
#include "Kolmar/Util.h"

namespace {

// Whether `c`, a whole character of the field, could break a line for some reader.
bool breaksLines(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029; }

// The answer a field was written from: "\\\\" is a backslash, "\\xHH" and
// "\\uHHHH" are the character of that code; nothing for a stray backslash.
std::optional<std::string> readBack(std::string_view field) {
  std::string answer;
  for (std::size_t pos = 0; pos < field.size(); ++pos) {
    if (field[pos] != '\\') {
      answer += field[pos];
      continue;
    }
    if (++pos == field.size()) return std::nullopt;
    if (field[pos] == '\\') {
      answer += '\\';
      continue;
    }
    const std::size_t digits = field[pos] == 'x' ? 2 : field[pos] == 'u' ? 4 : 0;
    if (digits == 0 || field.size() - pos - 1 < digits) return std::nullopt;
    char32_t code = 0;
    for (std::size_t i = 1; i <= digits; ++i) {
      const int value = kolmar::hexDigitValue(field[pos + i]);
      if (value < 0) return std::nullopt;
      code = code * 16 + static_cast<char32_t>(value);
    }
    kolmar::appendUtf8(answer, code);
    pos += digits;
  }
  return answer;
}

void checkField(const std::string& answer) {
  const std::string field = kolmar::logField(answer);
  bool escaped = false;
  std::size_t pos = 0;
  while (pos < answer.size()) {
    const std::size_t start = pos;
    const char32_t c = kolmar::nextCodePoint(answer, pos);
    // A lone byte of a malformed sequence is no character and stays a byte.
    const bool wholeCharacter = pos - start > 1 || c < 0x80;
    escaped = escaped || c == '\\' || (wholeCharacter && breaksLines(c));
  }
  pos = 0;
  while (pos < field.size()) {
    const std::size_t start = pos;
    const char32_t c = kolmar::nextCodePoint(field, pos);
    FUZZ_CHECK(!((pos - start > 1 || c < 0x80) && breaksLines(c)));
  }
  FUZZ_CHECK(readBack(field) == answer);
  if (!escaped) FUZZ_CHECK(field == answer);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The answers a request can carry are text; the bytes as they came check
  // the malformed sequences as well.
  checkField(std::string(reinterpret_cast<const char*>(data), size));
  checkField(fuzzsupport::asText(data, size));
  return 0;
}
