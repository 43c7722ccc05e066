// The framing of answers: status line and header lines in the layout of the
// request's version, the bodies of the error answers, and the reply helpers.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "Kolmar/HTTPServer.h"

namespace kolmar {

namespace {

// The Date header value (RFC 1123 form, always UTC). The names are written
// here rather than taken from strftime so that the process locale cannot
// change them.
std::string httpDate(std::time_t now) {
  static constexpr const char* kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  using namespace std::chrono;
  const sys_seconds time{seconds{now}};
  const sys_days day = floor<days>(time);
  const year_month_day date{day};
  const hh_mm_ss<seconds> clock{time - day};

  auto appendTwoDigits = [](std::string& out, long value) {
    out.push_back(static_cast<char>('0' + value / 10));
    out.push_back(static_cast<char>('0' + value % 10));
  };
  std::string text;
  text.reserve(29);
  text += kWeekdays[weekday{day}.c_encoding()];
  text += ", ";
  appendTwoDigits(text, static_cast<unsigned>(date.day()));
  text += ' ';
  text += kMonths[static_cast<unsigned>(date.month()) - 1];
  text += ' ';
  const int yearValue = static_cast<int>(date.year());
  if (yearValue >= 0 && yearValue <= 9999) {
    appendTwoDigits(text, yearValue / 100);
    appendTwoDigits(text, yearValue % 100);
  } else {
    text += std::to_string(yearValue);
  }
  text += ' ';
  appendTwoDigits(text, clock.hours().count());
  text += ':';
  appendTwoDigits(text, clock.minutes().count());
  text += ':';
  appendTwoDigits(text, clock.seconds().count());
  text += " GMT";
  return text;
}

// The header block of an answer: the status line, the header lines and the
// empty line, each ended by LF.
std::string headerBlock(int version, std::string_view status, std::time_t now, std::string_view contentType,
                        std::size_t contentLength) {
  if (version != 10 && version != 11) {
    throw std::invalid_argument("responseHeaders: no layout for version " + std::to_string(version));
  }
  std::string block;
  block.reserve(256 + status.size() + contentType.size());
  block += "HTTP/1.";
  block += static_cast<char>('0' + version % 10);
  block += ' ';
  block += status;
  block += "\nDate: ";
  block += httpDate(now);
  block += "\nServer: Dravik server\nContent-Type: ";
  block += contentType;
  block += "\nContent-Length: ";
  block += std::to_string(contentLength);
  block += "\nPragma: no-cache\n";
  if (version == 11) block += "Cache-Control: no-cache, max-age=0, must-revalidate\nConnection: close\n";
  block += '\n';
  return block;
}

#ifdef __SSE2__
inline __m128i load16(const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void store16(char* p, __m128i bytes) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), bytes); }

// One bit per byte of the 64 bytes at `p` that holds an LF.
inline std::uint64_t lineFeedMask64(const char* p) {
  const __m128i lineFeed = _mm_set1_epi8('\n');
  auto bits = [&](int at) {
    return static_cast<std::uint64_t>(
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(load16(p + at), lineFeed))));
  };
  return bits(0) | bits(16) << 16 | bits(32) << 32 | bits(48) << 48;
}
#endif

// Writes `text` at `out` with every LF written as CR LF; `out` has room for
// byteLengthCRLF(text) bytes. Returns the end of what it wrote.
char* copyCRLF(char* out, std::string_view text) {
  const char* in = text.data();
  const char* const end = in + text.size();
#ifdef __SSE2__
  // Pages have a line end every twenty-odd bytes. The line ends of 64 bytes
  // are found at once; the pieces between them are then copied 16 bytes at a
  // time. A piece's last store may write (and read) up to 15 bytes past it,
  // which stays within the text and the room as long as 16 more bytes of
  // text follow the 64: the bytes still to come take at least as much room
  // as they are long.
  while (end - in >= 64 + 16) {
    std::uint64_t lineFeeds = lineFeedMask64(in);
    std::size_t from = 0;
    while (lineFeeds != 0) {
      const auto at = static_cast<std::size_t>(__builtin_ctzll(lineFeeds));
      lineFeeds &= lineFeeds - 1;
      for (std::size_t i = from; i < at; i += 16) store16(out + (i - from), load16(in + i));
      out += at - from;
      out[0] = '\r';
      out[1] = '\n';
      out += 2;
      from = at + 1;
    }
    for (std::size_t i = from; i < 64; i += 16) store16(out + (i - from), load16(in + i));
    out += 64 - from;
    in += 64;
  }
#endif
  for (; in != end; ++in) {
    if (*in == '\n') *out++ = '\r';
    *out++ = *in;
  }
  return out;
}

}  // namespace

std::vector<std::string> responseHeaders(int version, std::string_view status, std::time_t now,
                                         std::string_view contentType, std::string_view body) {
  if (version == 9) return {};
  const std::string block = headerBlock(version, status, now, contentType, byteLengthCRLF(body));
  std::vector<std::string> lines;
  lines.reserve(9);
  std::size_t from = 0;
  for (std::size_t lf = block.find('\n'); lf != std::string::npos; lf = block.find('\n', from)) {
    lines.push_back(block.substr(from, lf - from));
    from = lf + 1;
  }
  return lines;
}

// The answer is written once, into a string of its final size: the header
// block and the body, each LF as CR LF.
std::string respond(int version, std::string_view status, std::string_view contentType,
                    std::string_view body) {
  const std::size_t bodySize = byteLengthCRLF(body);
  const std::string head =
      version == 9 ? std::string() : headerBlock(version, status, std::time(nullptr), contentType, bodySize);
  std::string wire;
  wire.resize(byteLengthCRLF(head) + bodySize);
  char* end = copyCRLF(copyCRLF(wire.data(), head), body);
  if (end != wire.data() + wire.size()) throw std::logic_error("respond: the answer's length was miscounted");
  return wire;
}

std::string badRequestAnswer(std::string_view requestLine) {
  std::string body = "Bad request ";
  body.append(requestLine);
  body.append(".\n");
  return respond(11, "400 Bad Request", contentTypeText, body);
}

// Text is UTF-8, so its bytes are exactly its wire form apart from the CR
// that goes before every LF.
std::size_t byteLengthCRLF(std::string_view text) {
  std::size_t lineFeeds = 0;
  const char* in = text.data();
  const char* const end = in + text.size();
#ifdef __SSE2__
  // Each comparison gives -1 in the bytes that hold an LF; subtracting adds
  // them up per byte lane, for at most 255 blocks before a lane could
  // overflow, and the lanes are then summed.
  const __m128i lineFeed = _mm_set1_epi8('\n');
  while (end - in >= 16) {
    __m128i counts = _mm_setzero_si128();
    for (int blocks = 0; blocks < 255 && end - in >= 16; ++blocks, in += 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
      counts = _mm_sub_epi8(counts, _mm_cmpeq_epi8(bytes, lineFeed));
    }
    const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
    lineFeeds += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
                 static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
  }
#endif
  lineFeeds += static_cast<std::size_t>(std::count(in, end, '\n'));
  return text.size() + lineFeeds;
}

std::string withNewline(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 1);
  out.append(text).append(newlineText);
  return out;
}

Reply htmlResponse(std::string_view page) {
  return Response{std::string(contentTypeHtml), withNewline(page)};
}

Reply textResponse(std::string text) {
  text += newlineText;
  return Response{std::string(contentTypeText), std::move(text)};
}

}  // namespace kolmar
