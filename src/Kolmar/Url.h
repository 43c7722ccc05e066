// Request targets: decoding into a path and query parameters, printing a
// decoded target back, and percent-encoding of link parameters.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kolmar {

// The query parameters of a request, in their order in the target.
using QueryParams = std::vector<std::pair<std::string, std::string>>;

// The value of the first pair named `name`, or nothing.
const std::string* lookupParam(const QueryParams& params, std::string_view name);

// A request target taken apart: its form, the authority of the absolute form,
// the decoded path and the decoded query parameters (a fragment is dropped).
struct DecodedTarget {
  enum class Kind { Absolute, Rooted, Relative };
  Kind kind = Kind::Relative;
  std::string scheme;               // absolute form only
  std::string host;                 // absolute form only
  std::optional<std::string> port;  // absolute form only: the decimal digits, of any length
  std::string path;                 // decoded; without the leading "/" of the rooted form
  QueryParams params;
};

// Character classes kept unescaped by encodePart: Host is the letters, digits,
// "." and "-"; Param adds "~;:@$_!*'(),"; Path adds "/", "=" and "&".
enum class CharClass { Host, Param, Path };

// Whether `c` belongs to the class `cls`.
bool inClass(CharClass cls, char32_t c);

// Decodes a request target (text) in the absolute, rooted or relative form
// into its parts; nothing for a malformed target (a "%" without two hex
// digits, an empty port, or anything but "/" or the end after the authority).
std::optional<DecodedTarget> decodeTarget(std::string_view target);

// Percent-decodes one part (path, name or value) and reads the bytes as UTF-8;
// nothing when a "%" is not followed by two hex digits. `text` is UTF-8.
std::optional<std::string> decodePart(std::string_view text, bool plusIsSpace);

// Reads bytes as UTF-8; bytes that are not UTF-8 become U+FFFD. Never fails.
std::string utf8Decode(std::string_view bytes);

// Prints a decoded target back as text (as the answer 404 names it): the
// absolute form's lead with the port's leading zeros dropped, the path
// encoded with CharClass::Path, and the parameters with encodeParam, a
// parameter with an empty value printed without its "=".
std::string printTarget(const DecodedTarget& target);

// Appends `text` (UTF-8) to `out`, percent-encoding with lower-case hex digits
// the UTF-8 bytes of every character outside `keep`; a space becomes "+" when
// `spaceAsPlus`.
void encodePart(std::string& out, std::string_view text, CharClass keep, bool spaceAsPlus);

// Encodes a link parameter's name or value: encodePart with CharClass::Param
// and spaces as "+"; appended to `out`, or returned.
void encodeParam(std::string& out, std::string_view text);
std::string encodeParam(std::string_view text);

}  // namespace kolmar
