// Unicode text inside the program is UTF-8: decoding and encoding its code
// points, the system's white space, and hexadecimal digits.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kolmar {

// True for the system's white space: U+0009..U+000D, U+0020, U+00A0, U+1680,
// U+180E, U+2000..U+200A, U+202F, U+205F and U+3000.
bool isWhiteSpace(char32_t c);

// Decodes the code point at `pos` of valid UTF-8 text and moves `pos` past it.
// A malformed byte is taken as the code point of its own value (one byte).
char32_t nextCodePoint(std::string_view text, std::size_t& pos);

// Appends the UTF-8 form of `c`.
void appendUtf8(std::string& out, char32_t c);

// Whether `bytes` is well-formed UTF-8 (no overlong forms, surrogates or
// values above U+10FFFF).
bool isValidUtf8(std::string_view bytes);

// The value of a hexadecimal digit ("0"-"9", "a"-"f", "A"-"F"), or -1 for
// any other character.
int hexDigitValue(char c);

// The position of the first character at or after `pos` that is not white space.
std::size_t skipWhiteSpace(std::string_view text, std::size_t pos = 0);

}  // namespace kolmar
