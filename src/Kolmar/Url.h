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

struct DecodedTarget {
  enum class Kind { Absolute, Rooted, Relative };
  Kind kind = Kind::Relative;
  std::string scheme;               // absolute form only
  std::string host;                 // absolute form only
  std::optional<std::string> port;  // absolute form only: the decimal digits, of any length
  std::string path;                 // decoded; without the leading "/" of the rooted form
  QueryParams params;
};

// Character classes kept unescaped by encodePart.
enum class CharClass { Host, Param, Path };
bool inClass(CharClass cls, char32_t c);

// Returns nothing for a malformed target.
std::optional<DecodedTarget> decodeTarget(std::string_view target);

// Percent-decodes one part (path, name or value) and reads the bytes as UTF-8;
// nothing when a "%" is not followed by two hex digits. `text` is UTF-8.
std::optional<std::string> decodePart(std::string_view text, bool plusIsSpace);

// Reads bytes as UTF-8; bytes that are not UTF-8 become U+FFFD. Never fails.
std::string utf8Decode(std::string_view bytes);

std::string printTarget(const DecodedTarget& target);
void encodePart(std::string& out, std::string_view text, CharClass keep, bool spaceAsPlus);
void encodeParam(std::string& out, std::string_view text);
std::string encodeParam(std::string_view text);

}  // namespace kolmar
