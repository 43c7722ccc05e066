// Shared helpers: number reading, UTF-8 and byte names, locale text, failures and the failure report line.
#include "Kolmar/Util.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <unistd.h>

namespace kolmar {

// ---------------------------------------------------------------------------
// Unicode text.

bool isWhiteSpace(char32_t c) {
  // Covers the controls 0x09 through 0x0D, then the listed space characters and the range 0x2000
  // to 0x200A; any other code point, including 0, is not white space.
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
  // The lead byte sets the length and its payload bits. 0xC0, 0xC1 and bytes from 0xF5 up fall to
  // the final else, because no well-formed sequence starts with them.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, value = b0 & 0x1F, smallest = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, value = b0 & 0x0F, smallest = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, value = b0 & 0x07, smallest = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut short by the end of the text is not well-formed, even when the bytes that are
  // present are valid continuations.
  if (n - pos < len) return 0;
  for (std::size_t i = 1; i < len; ++i) {
    const unsigned char b = static_cast<unsigned char>(text[pos + i]);
    // Each continuation byte must be 10xxxxxx, and its six low bits are shifted in. For C3 A9 the
    // value becomes (0x03 << 6) | 0x29 = 0xE9.
    if ((b & 0xC0) != 0x80) return 0;
    value = (value << 6) | (b & 0x3F);
  }
  // Rejects overlong forms (E0 80 80 gives 0, below 0x800), values above U+10FFFF from an F4 lead,
  // and the surrogates U+D800 to U+DFFF, so each code point has only one accepted spelling.
  if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  out = value;
  return len;
}

}  // namespace

// Returns 0 at or past the end without moving pos. A real U+0000 also gives 0, so callers must
// stop on the position, not on the result.
char32_t nextCodePoint(std::string_view text, std::size_t& pos) {
  if (pos >= text.size()) return 0;
  char32_t c = 0;
  const std::size_t len = decodeUtf8At(text, pos, c);
  // A byte that starts no well-formed sequence is returned as the code point of the same value and
  // consumed alone, so decoding always advances and never fails.
  if (len == 0) {
    c = static_cast<unsigned char>(text[pos]);
    ++pos;
    return c;
  }
  pos += len;
  return c;
}

// Expects a code point up to U+10FFFF. The 4-byte branch masks the high bits so a larger value
// cannot spill into the lead byte's marker bits.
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

// True for the empty string. False at the first position where decodeUtf8At finds no well-formed
// sequence.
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

std::size_t skipWhiteSpace(std::string_view text, std::size_t pos) {
  while (pos < text.size()) {
    std::size_t next = pos;
    // Reads on a copy of the position so the first non-white character is not consumed; the result
    // points at it, or at the end.
    if (!isWhiteSpace(nextCodePoint(text, next))) break;
    pos = next;
  }
  return pos;
}

std::string bytesToText(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  // Each byte becomes the code point of the same value, so bytes 0x80 to 0xFF take two UTF-8
  // bytes: byte 0xE9 becomes C3 A9.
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

// ---------------------------------------------------------------------------
// The locale's character encoding.

namespace {

// The codeset of the current locale, or the empty text when it is taken as UTF-8.
std::string foreignCodeset() {
  // The codeset is queried on every call, so it follows the locale in force at that moment.
  const char* raw = nl_langinfo(CODESET);
  std::string codeset = raw ? raw : "";
  std::string squeezed;
  // Names are compared with dashes and underscores removed and ASCII letters lowered, so "UTF-8",
  // "utf8" and "UTF_8" all match "utf8".
  for (char c : codeset) {
    if (c == '-' || c == '_') continue;
    squeezed.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
  }
  // An empty name and the squeezed ASCII name "ANSI_X3.4-1968" are also treated as UTF-8, so in
  // such a locale text passes through unconverted.
  if (squeezed.empty() || squeezed == "utf8" || squeezed == "ansix3.41968") return "";
  // The unsqueezed name is returned because that is what iconv_open receives.
  return codeset;
}

// Converts all of `input` with iconv; false when a character cannot be
// converted (or the converter cannot be opened).
bool convert(const std::string& to, const std::string& from, std::string_view input, std::string& out) {
  // iconv_open signals failure with (iconv_t)-1, not with a null handle.
  iconv_t cd = iconv_open(to.c_str(), from.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  out.clear();
  // iconv takes a non-const char** for its input, but it only reads through it.
  char* in = const_cast<char*>(input.data());
  std::size_t inLeft = input.size();
  char buffer[4096];
  bool ok = true;
  bool flushing = false;
  for (;;) {
    char* outPtr = buffer;
    std::size_t outLeft = sizeof buffer;
    // Once all input is taken, one call with null input writes the final shift sequence of a
    // stateful encoding, if any, into the buffer.
    const std::size_t r = flushing ? iconv(cd, nullptr, nullptr, &outPtr, &outLeft)
                                   : iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    // Output produced before an error is kept as well, so on failure out holds the converted
    // prefix.
    out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
    if (r == static_cast<std::size_t>(-1)) {
      // E2BIG only means the 4096-byte buffer filled. Its bytes are already appended, so the loop
      // retries with a fresh buffer from where in stopped.
      if (errno == E2BIG) continue;
      ok = false;  // EILSEQ, or EINVAL for an incomplete sequence at the end
      break;
    }
    // Exactly one flush call follows the conversion, and its success ends the loop.
    if (flushing) break;
    flushing = true;  // all input taken; write any final shift sequence
  }
  iconv_close(cd);
  return ok;
}

const char* const kInvalidCharacter = "commitBuffer: invalid argument (invalid character)";

// Encodes for the locale, writing "?" for each character that it cannot represent.
std::string encodeLossy(std::string_view utf8Text) {
  const std::string codeset = foreignCodeset();
  if (codeset.empty()) return std::string(utf8Text);
  std::string out;
  // The whole text is tried first; it is split only when that fails.
  if (convert(codeset, "UTF-8", utf8Text, out)) return out;
  out.clear();
  std::string piece;
  std::size_t pos = 0;
  while (pos < utf8Text.size()) {
    const std::size_t start = pos;
    nextCodePoint(utf8Text, pos);
    // Converting one code point at a time with a fresh converter isolates the failing characters.
    // A stray non-UTF-8 byte is a one-byte piece that iconv rejects, so it also becomes "?".
    if (convert(codeset, "UTF-8", utf8Text.substr(start, pos - start), piece)) {
      out += piece;
    } else {
      out.push_back('?');
    }
  }
  return out;
}

}  // namespace

std::string encodeForLocale(std::string_view utf8Text) {
  const std::string codeset = foreignCodeset();
  // Unlike encodeLossy, this refuses the whole text when one character cannot be converted,
  // raising a Failure with the fixed text kInvalidCharacter.
  if (codeset.empty()) return std::string(utf8Text);
  std::string out;
  if (!convert(codeset, "UTF-8", utf8Text, out)) throw Failure(kInvalidCharacter);
  return out;
}

std::string decodeFromLocale(std::string_view bytes, const std::string& what) {
  const std::string codeset = foreignCodeset();
  const std::string message = what + ": hGetContents: invalid argument (invalid byte sequence)";
  // In a UTF-8 locale the bytes are returned as they are, but only after a check that they are
  // well-formed UTF-8; `what` leads the failure message.
  if (codeset.empty()) {
    if (!isValidUtf8(bytes)) throw Failure(message);
    return std::string(bytes);
  }
  std::string out;
  // Otherwise iconv converts from the locale's codeset to UTF-8. An invalid or truncated sequence
  // raises the same message.
  if (!convert("UTF-8", codeset, bytes, out)) throw Failure(message);
  return out;
}

// ---------------------------------------------------------------------------
// Strict number reading.

namespace {

bool isSymbolChar(char c) {
  // A '-' followed by one of these characters is not a sign, so "--5" and "->1" do not read.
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
  // A base prefix needs a character after it: "0x" alone, or "0xg", is read as the decimal 0
  // ending at the 'x'.
  if (s[p] == '0' && p + 2 < n) {
    const char marker = s[p + 1];
    if ((marker == 'x' || marker == 'X') && hexValue(s[p + 2]) >= 0) {
      std::size_t q = p + 2;
      // Hex digits accumulate modulo 2^64 through unsigned wraparound: "0x1F" gives 31, ending
      // just past the 'F'.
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
  // Decimal digits, which are also the fallback for a leading 0 without a usable prefix: "007"
  // reads as 7.
  for (; q < n && isDigit(s[q]); ++q) value = value * 10 + static_cast<unsigned>(s[q] - '0');
  // A '.' followed by a digit makes the literal a fraction, and the read fails. A '.' with no
  // digit after it ends the literal instead, so "3." reads 3 with the rest ".".
  if (q + 1 < n && s[q] == '.' && isDigit(s[q + 1])) return std::nullopt;  // a fraction
  // An exponent is taken only when digits follow the 'e' and its optional sign; otherwise the
  // literal ends at the 'e', so "5e" reads 5 with the rest "e".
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
        // 10^64 = 2^64 * 5^64, so any exponent of 64 or more makes the value 0 modulo 2^64. The
        // cap also keeps the counter from overflowing on very long exponents.
        if (exponent > 64) exponent = 64;
      }
      // A negative exponent is allowed only when it is zero: "1e-0" reads 1, while "1e-1" fails.
      if (negative && exponent != 0) return std::nullopt;
      if (exponent >= 64) {
        value = 0;
      } else {
        // Small exponents multiply in place: "12e3" gives 12000.
        for (std::uint64_t i = 0; i < exponent; ++i) value *= 10;
      }
      q = e;
    }
  }
  return Literal{value, q};
}

std::optional<Reading<std::uint64_t>> readModulo64(std::string_view s) {
  const std::size_t n = s.size();
  // Leading white space and any number of opening parentheses, each possibly followed by white
  // space, come before the optional sign.
  std::size_t p = skipWhiteSpace(s, 0);
  std::size_t depth = 0;
  while (p < n && s[p] == '(') {
    ++depth;
    p = skipWhiteSpace(s, p + 1);
  }
  bool negative = false;
  // The sign may be followed by white space ("- 5" reads -5), but it must stand inside the
  // parentheses: "-(5)" fails because no digit follows the sign.
  if (p < n && s[p] == '-' && !(p + 1 < n && isSymbolChar(s[p + 1]))) {
    negative = true;
    p = skipWhiteSpace(s, p + 1);
  }
  const auto literal = readLiteral(s, p);
  if (!literal) return std::nullopt;
  p = literal->end;
  // Each opening parenthesis needs its own ')', which may be preceded by white space. White space
  // after the last ')', or after a literal without parentheses, stays in the rest.
  for (std::size_t i = 0; i < depth; ++i) {
    p = skipWhiteSpace(s, p);
    if (p >= n || s[p] != ')') return std::nullopt;
    ++p;
  }
  // Negation is done modulo 2^64: "-1" gives 2^64 - 1.
  const std::uint64_t value = negative ? std::uint64_t{0} - literal->value : literal->value;
  return Reading<std::uint64_t>{value, s.substr(p)};
}

}  // namespace

std::optional<Reading<std::int32_t>> readsInt(std::string_view text) {
  const auto r = readModulo64(text);
  if (!r) return std::nullopt;
  // The 64-bit result is cut to its low 32 bits and read as signed: "4294967295" and "-1" both
  // give -1, and "4294967296" gives 0.
  return Reading<std::int32_t>{static_cast<std::int32_t>(static_cast<std::uint32_t>(r->value)), r->rest};
}

std::optional<Reading<std::uint64_t>> readsInteger(std::string_view text) { return readModulo64(text); }

std::optional<std::int32_t> maybeRead(std::string_view text) {
  const auto r = readsInt(text);
  // Only a reading that consumes the whole text counts, so trailing characters, even white space,
  // give nothing.
  if (!r || !r->rest.empty()) return std::nullopt;
  return r->value;
}

std::optional<std::uint64_t> maybeReadInteger(std::string_view text) {
  const auto r = readsInteger(text);
  if (!r || !r->rest.empty()) return std::nullopt;
  return r->value;
}

// Any text that maybeRead rejects raises a Failure carrying the caller's message.
std::int32_t readOr(const std::string& message, std::string_view text) {
  const auto v = maybeRead(text);
  if (!v) throw Failure(message);
  return *v;
}

std::uint64_t readIntegerOr(const std::string& message, std::string_view text) {
  const auto v = maybeReadInteger(text);
  if (!v) throw Failure(message);
  return *v;
}

// ---------------------------------------------------------------------------
// Failures.

namespace {

// strerror_r comes in two flavours; both are handled.
[[maybe_unused]] const char* errorText(int result, const char* buffer) {
  // The XSI strerror_r returns 0 on success, with the text in buffer; any other result gives a
  // fixed text.
  return result == 0 ? buffer : "Unknown error";
}
// The GNU strerror_r returns the text itself, which need not be buffer. Overload resolution on its
// return type picks this helper or the one above.
[[maybe_unused]] const char* errorText(const char* result, const char*) { return result; }

std::string describeError(int errorNumber) {
  char buffer[256];
  buffer[0] = '\0';
  return errorText(strerror_r(errorNumber, buffer, sizeof buffer), buffer);
}


struct KindEntry {
  int errorNumber;
  const char* kind;
};

// The kind word of each error number; numbers not listed are "failed".
constexpr KindEntry kKinds[] = {
    {E2BIG, "resource exhausted"},
    {EACCES, "permission denied"},
    {EADDRINUSE, "resource busy"},
    {EADDRNOTAVAIL, "unsupported operation"},
    {EAFNOSUPPORT, "unsupported operation"},
    {EAGAIN, "resource exhausted"},
    {EALREADY, "already exists"},
    {EBADF, "invalid argument"},
    {EBADMSG, "inappropriate type"},
    {EBUSY, "resource busy"},
    {ECHILD, "does not exist"},
    {ECOMM, "resource vanished"},
    {ECONNABORTED, "failed"},
    {ECONNREFUSED, "does not exist"},
    {ECONNRESET, "resource vanished"},
    {EDEADLK, "resource busy"},
    {EDESTADDRREQ, "invalid argument"},
    {EDOM, "invalid argument"},
    {EDQUOT, "permission denied"},
    {EEXIST, "already exists"},
    {EFAULT, "failed"},
    {EFBIG, "permission denied"},
    {EHOSTDOWN, "does not exist"},
    {EHOSTUNREACH, "does not exist"},
    {EIDRM, "resource vanished"},
    {EILSEQ, "invalid argument"},
    {EINPROGRESS, "already exists"},
    {EINTR, "interrupted"},
    {EINVAL, "invalid argument"},
    {EIO, "hardware fault"},
    {EISCONN, "already exists"},
    {EISDIR, "inappropriate type"},
    {ELOOP, "invalid argument"},
    {EMFILE, "resource exhausted"},
    {EMLINK, "resource exhausted"},
    {EMSGSIZE, "resource exhausted"},
    {EMULTIHOP, "unsupported operation"},
    {ENAMETOOLONG, "invalid argument"},
    {ENETDOWN, "resource vanished"},
    {ENETRESET, "resource vanished"},
    {ENETUNREACH, "does not exist"},
    {ENFILE, "resource exhausted"},
    {ENOBUFS, "resource exhausted"},
    {ENODATA, "does not exist"},
    {ENODEV, "unsupported operation"},
    {ENOENT, "does not exist"},
    {ENOEXEC, "invalid argument"},
    {ENOLCK, "resource exhausted"},
    {ENOLINK, "resource vanished"},
    {ENOMEM, "resource exhausted"},
    {ENOMSG, "does not exist"},
    {ENONET, "does not exist"},
    {ENOPROTOOPT, "unsupported operation"},
    {ENOSPC, "resource exhausted"},
    {ENOSR, "resource exhausted"},
    {ENOSTR, "invalid argument"},
    {ENOSYS, "unsupported operation"},
    {ENOTBLK, "invalid argument"},
    {ENOTCONN, "invalid argument"},
    {ENOTDIR, "inappropriate type"},
    {ENOTEMPTY, "unsatisified constraints"},
    {ENOTSOCK, "invalid argument"},
    {ENOTTY, "illegal operation"},
    {ENXIO, "does not exist"},
    {EOPNOTSUPP, "unsupported operation"},
    {EPERM, "permission denied"},
    {EPFNOSUPPORT, "unsupported operation"},
    {EPIPE, "resource vanished"},
    {EPROTO, "protocol error"},
    {EPROTONOSUPPORT, "protocol error"},
    {EPROTOTYPE, "protocol error"},
    {ERANGE, "unsupported operation"},
    {EREMCHG, "resource vanished"},
    {EREMOTE, "illegal operation"},
    {EROFS, "permission denied"},
    {ESHUTDOWN, "illegal operation"},
    {ESOCKTNOSUPPORT, "unsupported operation"},
    {ESPIPE, "unsupported operation"},
    {ESRCH, "does not exist"},
    {ESRMNT, "unsatisified constraints"},
    {ESTALE, "resource vanished"},
    {ETIME, "timeout"},
    {ETIMEDOUT, "timeout"},
    {ETOOMANYREFS, "resource exhausted"},
    {ETXTBSY, "resource busy"},
    {EUSERS, "resource exhausted"},
    {EXDEV, "unsupported operation"},
};

}  // namespace

std::string errorKind(int errorNumber) {
  for (const KindEntry& entry : kKinds) {
    if (entry.errorNumber == errorNumber) return entry.kind;  // the first entry wins
  }
  return "failed";
}

std::string failureText(const std::string& name, const std::string& operation, int errorNumber) {
  std::string text;
  // Empty pieces are left out together with their separators: no name, no operation and EINTR give
  // "interrupted" followed by the description.
  if (!name.empty()) text += name + ": ";
  if (!operation.empty()) text += operation + ": ";
  text += errorKind(errorNumber);
  const std::string description = describeError(errorNumber);
  // The C library's description is added in parentheses only when it is non-empty.
  if (!description.empty()) text += " (" + description + ")";
  return text;
}

SystemFailure::SystemFailure(std::string name, std::string operation, int errorNumber)
    : Failure(failureText(name, operation, errorNumber)), errorNumber_(errorNumber) {}

std::string socketName(int fd) { return "<socket: " + std::to_string(fd) + ">"; }

void reportError(std::string_view message, std::string_view failureText) {
  std::string line;
  line.reserve(message.size() + failureText.size() + 3);
  // The whole line is built before writing, so it goes out in as few write calls as possible. The
  // reserve covers ": " and the newline.
  line.append(message).append(": ").append(failureText).push_back('\n');
  // Characters the locale cannot represent become "?", so encoding the line never raises.
  const std::string bytes = encodeLossy(line);
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  // write may take fewer bytes than asked; the loop resumes after the written part until the whole
  // line is out.
  while (left > 0) {
    const ssize_t written = ::write(STDERR_FILENO, data, left);
    if (written < 0) {
      // An interrupted write is retried; any other error is raised as a SystemFailure.
      if (errno == EINTR) continue;
      throw SystemFailure("<stderr>", "hPutBuf", errno);
    }
    data += written;
    left -= static_cast<std::size_t>(written);
  }
}

void reportError(std::string_view message, const std::exception& failure) {
  reportError(message, std::string_view(failure.what()));
}

std::string readFileBytes(const std::string& path) {
  int fd;
  do {
    // open is retried while a signal interrupts it. O_CLOEXEC keeps the descriptor out of any
    // program started with exec.
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) throw SystemFailure(path, "openFile", errno);
  std::string content;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      // errno is saved before close, which may overwrite it, so the failure names the read error.
      const int error = errno;
      ::close(fd);
      throw SystemFailure(path, "hGetContents", error);
    }
    // A read of 0 bytes is the end of the file, so an empty file gives an empty string.
    if (got == 0) break;
    content.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return content;
}

}  // namespace kolmar
