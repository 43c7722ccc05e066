// Text that leaves or enters the program: file names one byte per character,
// and board and log files in the locale's character encoding.
#pragma once

#include <string>
#include <string_view>

namespace kolmar {

// File names are handled one byte per character: bytes -> text with one
// character per byte (code = byte value), and text -> bytes keeping the low
// 8 bits of every character's code.
std::string bytesToText(std::string_view bytes);
std::string textToBytes(std::string_view text);

// Board and log files are text in the locale's character encoding. The plain
// C/POSIX locale is taken as UTF-8. Both raise a Failure when the text cannot
// be converted; decodeFromLocale names the file `what` in its text.
std::string encodeForLocale(std::string_view utf8Text);
std::string decodeFromLocale(std::string_view bytes, const std::string& what);

// UTF-8 text in the locale's encoding, with "?" for every character that the
// encoding cannot represent; never fails (the failure report line uses it).
std::string encodeForLocaleLossy(std::string_view utf8Text);

}  // namespace kolmar
