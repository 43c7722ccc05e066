// Text outside the program: file names one byte per character, and board
// and log files in the locale's character encoding.
#include "Kolmar/UtilLocale.h"

#include <cerrno>
#include <iconv.h>
#include <langinfo.h>

#include "Kolmar/UtilFailures.h"
#include "Kolmar/UtilText.h"

namespace kolmar {

std::string bytesToText(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char b : bytes) appendUtf8(out, static_cast<unsigned char>(b));
  return out;
}

std::string textToBytes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) out.push_back(static_cast<char>(nextCodePoint(text, pos) & 0xFF));
  return out;
}

namespace {

// The codeset of the current locale, or the empty text when it is taken as UTF-8.
std::string foreignCodeset() {
  const char* raw = nl_langinfo(CODESET);
  std::string codeset = raw ? raw : "";
  std::string squeezed;
  for (char c : codeset) {
    if (c == '-' || c == '_') continue;
    squeezed.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
  }
  if (squeezed.empty() || squeezed == "utf8" || squeezed == "ansix3.41968") return "";
  return codeset;
}

// Converts all of `input` with iconv; false when a character cannot be
// converted (or the converter cannot be opened).
bool convert(const std::string& to, const std::string& from, std::string_view input, std::string& out) {
  iconv_t cd = iconv_open(to.c_str(), from.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  out.clear();
  char* in = const_cast<char*>(input.data());
  std::size_t inLeft = input.size();
  char buffer[4096];
  bool ok = true;
  bool flushing = false;
  for (;;) {
    char* outPtr = buffer;
    std::size_t outLeft = sizeof buffer;
    const std::size_t r = flushing ? iconv(cd, nullptr, nullptr, &outPtr, &outLeft)
                                   : iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
    if (r == static_cast<std::size_t>(-1)) {
      if (errno == E2BIG) continue;
      ok = false;  // EILSEQ, or EINVAL for an incomplete sequence at the end
      break;
    }
    if (flushing) break;
    flushing = true;  // all input taken; write any final shift sequence
  }
  iconv_close(cd);
  return ok;
}

// Reaches no one: the only use is a game's log line, whose failure only ends
// the game's log.
const char* const kInvalidCharacter = "encodeForLocale: invalid argument (invalid character)";

}  // namespace

std::string encodeForLocaleLossy(std::string_view utf8Text) {
  const std::string codeset = foreignCodeset();
  if (codeset.empty()) return std::string(utf8Text);
  std::string out;
  if (convert(codeset, "UTF-8", utf8Text, out)) return out;
  out.clear();
  std::string piece;
  std::size_t pos = 0;
  while (pos < utf8Text.size()) {
    const std::size_t start = pos;
    nextCodePoint(utf8Text, pos);
    if (convert(codeset, "UTF-8", utf8Text.substr(start, pos - start), piece)) {
      out += piece;
    } else {
      out.push_back('?');
    }
  }
  return out;
}

std::string encodeForLocale(std::string_view utf8Text) {
  const std::string codeset = foreignCodeset();
  if (codeset.empty()) return std::string(utf8Text);
  std::string out;
  if (!convert(codeset, "UTF-8", utf8Text, out)) throw Failure(kInvalidCharacter);
  return out;
}

std::string decodeFromLocale(std::string_view bytes, const std::string& what) {
  const std::string codeset = foreignCodeset();
  const std::string message = what + ": " + operation::readFile + ": invalid argument (invalid byte sequence)";
  if (codeset.empty()) {
    if (!isValidUtf8(bytes)) throw Failure(message);
    return std::string(bytes);
  }
  std::string out;
  if (!convert("UTF-8", codeset, bytes, out)) throw Failure(message);
  return out;
}

}  // namespace kolmar
