// URL decoding and encoding: request targets, query parameters, link parameters.
#include "Kolmar/Url.h"

#include "Kolmar/Util.h"

namespace kolmar {

namespace {

bool isHostChar(char32_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

bool isParamChar(char32_t c) {
  static constexpr std::u32string_view extra = U"~;:@$_!*'(),";
  return isHostChar(c) || extra.find(c) != std::u32string_view::npos;
}

bool isPathChar(char32_t c) { return isParamChar(c) || c == '/' || c == '=' || c == '&'; }

constexpr char32_t kReplacement = 0xFFFD;

}  // namespace

const std::string* lookupParam(const QueryParams& params, std::string_view name) {
  for (const auto& [key, value] : params) {
    if (key == name) return &value;
  }
  return nullptr;
}

bool inClass(CharClass cls, char32_t c) {
  switch (cls) {
    case CharClass::Host:
      return isHostChar(c);
    case CharClass::Param:
      return isParamChar(c);
    case CharClass::Path:
      return isPathChar(c);
  }
  return false;
}

std::string utf8Decode(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char b0 = static_cast<unsigned char>(bytes[i]);
    if (b0 < 0x80) {
      out.push_back(static_cast<char>(b0));
      ++i;
      continue;
    }
    if (b0 <= 0xBF || b0 >= 0xFE) {
      appendUtf8(out, kReplacement);
      ++i;
      continue;
    }
    std::size_t count;
    std::uint32_t value;
    std::uint32_t smallest;
    if (b0 <= 0xDF) {
      count = 1, value = b0 & 0x1F, smallest = 0x80;
    } else if (b0 <= 0xEF) {
      count = 2, value = b0 & 0x0F, smallest = 0x800;
    } else if (b0 <= 0xF7) {
      count = 3, value = b0 & 0x07, smallest = 0x10000;
    } else if (b0 <= 0xFB) {
      count = 4, value = b0 & 0x03, smallest = 0x200000;
    } else {
      count = 5, value = b0 & 0x01, smallest = 0x4000000;
    }
    ++i;
    std::size_t got = 0;
    while (got < count && i < n && (static_cast<unsigned char>(bytes[i]) & 0xC0) == 0x80) {
      value = value * 64 + (static_cast<unsigned char>(bytes[i]) & 0x3F);
      ++i;
      ++got;
    }
    if (got < count) {
      appendUtf8(out, kReplacement);  // reading goes on at the offending byte
      continue;
    }
    const bool ok = value >= smallest && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF) &&
                    value != 0xFFFE && value != 0xFFFF;
    appendUtf8(out, ok ? static_cast<char32_t>(value) : kReplacement);
  }
  return out;
}

std::optional<std::string> decodePart(std::string_view text, bool plusIsSpace) {
  std::string bytes;
  bytes.reserve(text.size());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const char c = text[i];
    if (c == '%') {
      if (i + 2 >= n) return std::nullopt;
      const int hi = hexDigitValue(text[i + 1]);
      const int lo = hexDigitValue(text[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      bytes.push_back(static_cast<char>(hi * 16 + lo));
      i += 3;
    } else if (c == '+') {
      bytes.push_back(plusIsSpace ? ' ' : '+');
      ++i;
    } else {
      bytes.push_back(static_cast<char>(nextCodePoint(text, i) & 0xFF));
    }
  }
  return utf8Decode(bytes);
}

namespace {

constexpr std::size_t npos = std::string_view::npos;

// The authority of an absolute target from `pos` (just after "://"): host
// characters, then ":" and at least one decimal digit when a port is given.
// Gives the rest of the target after the "/" that must end the authority
// (empty when the target ends there); nothing when anything else follows.
std::optional<std::string_view> readAuthority(std::string_view target, std::size_t pos, DecodedTarget& result) {
  const std::size_t n = target.size();
  const std::size_t hostStart = pos;
  while (pos < n && isHostChar(static_cast<unsigned char>(target[pos]))) ++pos;
  result.host = std::string(target.substr(hostStart, pos - hostStart));
  if (pos < n && target[pos] == ':') {
    const std::size_t portStart = ++pos;
    while (pos < n && target[pos] >= '0' && target[pos] <= '9') ++pos;
    if (pos == portStart) return std::nullopt;
    result.port = std::string(target.substr(portStart, pos - portStart));
  }
  if (pos == n) return std::string_view();
  if (target[pos] != '/') return std::nullopt;
  return target.substr(pos + 1);
}

// Sets the target's form: rooted ("/..."), absolute ("scheme://authority",
// with its scheme and authority), or relative. Gives the rest of the target
// after that lead (path, query and fragment, without the "/" that starts the
// path); nothing for a malformed authority.
std::optional<std::string_view> readForm(std::string_view target, DecodedTarget& result) {
  if (!target.empty() && target[0] == '/') {
    result.kind = DecodedTarget::Kind::Rooted;
    return target.substr(1);
  }
  const std::size_t colon = target.find(':');
  if (colon != npos && colon > 0 && target.substr(colon + 1, 2) == "//") {
    result.kind = DecodedTarget::Kind::Absolute;
    result.scheme = std::string(target.substr(0, colon));
    return readAuthority(target, colon + 3, result);
  }
  result.kind = DecodedTarget::Kind::Relative;
  return target;
}

// Decodes one "name=value" segment of a query onto `params`, split at its
// first "=" (a segment without one has an empty value); false when either
// holds a malformed escape.
bool decodeParam(std::string_view segment, QueryParams& params) {
  const std::size_t eq = segment.find('=');
  std::optional<std::string> name = decodePart(segment.substr(0, eq), true);
  std::optional<std::string> value = decodePart(eq == npos ? std::string_view() : segment.substr(eq + 1), true);
  if (!name || !value) return false;
  params.emplace_back(std::move(*name), std::move(*value));
  return true;
}

// Decodes the query (all the text after the "?") onto `params`, one
// parameter per "&"-separated segment, empty ones included; the empty query
// has none. False when a segment holds a malformed escape.
bool decodeQuery(std::string_view query, QueryParams& params) {
  if (query.empty()) return true;
  std::size_t start = 0;
  for (;;) {
    const std::size_t amp = query.find('&', start);
    if (!decodeParam(query.substr(start, amp == npos ? npos : amp - start), params)) return false;
    if (amp == npos) return true;
    start = amp + 1;
  }
}

}  // namespace

std::optional<DecodedTarget> decodeTarget(std::string_view target) {
  DecodedTarget result;
  const std::optional<std::string_view> rest = readForm(target, result);
  if (!rest) return std::nullopt;

  // The path runs to the first "?" or "#". A query follows a "?" and runs to
  // the end; a fragment after "#" is dropped.
  const std::size_t cut = rest->find_first_of("?#");
  std::optional<std::string> path = decodePart(rest->substr(0, cut), false);
  if (!path) return std::nullopt;
  result.path = std::move(*path);
  if (cut != npos && (*rest)[cut] == '?' && !decodeQuery(rest->substr(cut + 1), result.params)) {
    return std::nullopt;
  }
  return result;
}

void encodePart(std::string& out, std::string_view text, CharClass keep, bool spaceAsPlus) {
  static constexpr char digits[] = "0123456789abcdef";
  std::size_t i = 0;
  std::string utf8;
  while (i < text.size()) {
    const char32_t c = nextCodePoint(text, i);
    if (c == ' ' && spaceAsPlus) {
      out.push_back('+');
    } else if (inClass(keep, c)) {
      out.push_back(static_cast<char>(c));
    } else {
      utf8.clear();
      appendUtf8(utf8, c);
      for (unsigned char b : utf8) {
        out.push_back('%');
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 0x0F]);
      }
    }
  }
}

void encodeParam(std::string& out, std::string_view text) { encodePart(out, text, CharClass::Param, true); }

std::string encodeParam(std::string_view text) {
  std::string out;
  encodeParam(out, text);
  return out;
}

std::string printTarget(const DecodedTarget& target) {
  std::string out;
  switch (target.kind) {
    case DecodedTarget::Kind::Absolute: {
      out += target.scheme;
      out += "://";
      out += target.host;
      if (target.port) {
        const std::string& digits = *target.port;
        const std::size_t first = digits.find_first_not_of('0');
        out += ':';
        out += first == std::string::npos ? std::string("0") : digits.substr(first);
      }
      out += '/';
      break;
    }
    case DecodedTarget::Kind::Rooted:
      out += '/';
      break;
    case DecodedTarget::Kind::Relative:
      break;
  }
  encodePart(out, target.path, CharClass::Path, false);
  if (!target.params.empty()) {
    out += '?';
    bool first = true;
    for (const auto& [name, value] : target.params) {
      if (!first) out += '&';
      first = false;
      encodeParam(out, name);
      if (!value.empty()) {
        out += '=';
        encodeParam(out, value);
      }
    }
  }
  return out;
}

}  // namespace kolmar
