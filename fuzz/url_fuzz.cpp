// Request targets: decoding never fails on other grounds than a malformed
// escape or authority, its texts are UTF-8, and a decoded target printed back
// (the text of the answer 404) decodes to the same value again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "Kolmar/Url.h"
#include "Kolmar/Util.h"

namespace {

using kolmar::DecodedTarget;

// A port is a number of any length: leading zeros do not change it.
std::string portValue(const std::optional<std::string>& port) {
  if (!port) return "none";
  const std::size_t first = port->find_first_not_of('0');
  return first == std::string::npos ? "0" : port->substr(first);
}

// The query "=" holds one parameter with an empty name and value, which
// prints as a bare "?" and so reads back as no parameter at all; every other
// list of parameters prints back to itself.
bool sameParams(const kolmar::QueryParams& a, const kolmar::QueryParams& b) {
  const kolmar::QueryParams lone{{"", ""}};
  return a == b || (a.empty() && b == lone) || (a == lone && b.empty());
}

bool sameValue(const DecodedTarget& a, const DecodedTarget& b) {
  return a.kind == b.kind && a.scheme == b.scheme && a.host == b.host && portValue(a.port) == portValue(b.port) &&
         a.path == b.path && sameParams(a.params, b.params);
}

void checkDecoded(const DecodedTarget& target) {
  FUZZ_CHECK(kolmar::isValidUtf8(target.path));
  for (const auto& [name, value] : target.params) {
    FUZZ_CHECK(kolmar::isValidUtf8(name));
    FUZZ_CHECK(kolmar::isValidUtf8(value));
  }
  if (target.kind == DecodedTarget::Kind::Absolute) {
    FUZZ_CHECK(!target.scheme.empty());
    FUZZ_CHECK(target.scheme.find(':') == std::string::npos);
    for (char c : target.host) FUZZ_CHECK(kolmar::inClass(kolmar::CharClass::Host, static_cast<unsigned char>(c)));
    if (target.port) {
      FUZZ_CHECK(!target.port->empty());
      FUZZ_CHECK(target.port->find_first_not_of("0123456789") == std::string::npos);
    }
  } else {
    FUZZ_CHECK(target.scheme.empty() && target.host.empty() && !target.port);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  // Decoding bytes as UTF-8 never fails, gives UTF-8, and is settled after one pass.
  const std::string decoded = kolmar::utf8Decode(bytes);
  FUZZ_CHECK(kolmar::isValidUtf8(decoded));
  FUZZ_CHECK(kolmar::utf8Decode(decoded) == decoded);

  // The target as it reaches the decoder: text of the request line.
  const std::string text = fuzzsupport::asText(data, size);
  const std::optional<DecodedTarget> target = kolmar::decodeTarget(text);
  if (!target) return 0;
  checkDecoded(*target);

  const std::string printed = kolmar::printTarget(*target);
  FUZZ_CHECK(kolmar::isValidUtf8(printed));
  FUZZ_CHECK(kolmar::printTarget(*target) == printed);
  if (target->kind == DecodedTarget::Kind::Relative) {
    // A relative target prints without a leading mark, so its printed path can
    // read as another form ("a%3a//b" prints as "a://b", "%2fa" as "/a"). Its
    // path and parameters must come back all the same behind a "/".
    const std::optional<DecodedTarget> again = kolmar::decodeTarget("/" + printed);
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(again->kind == DecodedTarget::Kind::Rooted);
    FUZZ_CHECK(again->path == target->path && sameParams(again->params, target->params));
  } else {
    const std::optional<DecodedTarget> again = kolmar::decodeTarget(printed);
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(sameValue(*again, *target));
    FUZZ_CHECK(kolmar::printTarget(*again) == printed || kolmar::printTarget(*again) + "?" == printed);
  }

  // A parameter encoded for a link decodes to itself.
  for (const auto& [name, value] : target->params) {
    const std::optional<std::string> back = kolmar::decodePart(kolmar::encodeParam(value), true);
    FUZZ_CHECK(back && *back == value);
  }
  return 0;
}
