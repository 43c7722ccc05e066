// The framing of answers: status line and header lines in the layout of the
// request's version, the bodies of the error answers, and the reply helpers.
#include <algorithm>
#include <chrono>
#include <stdexcept>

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

  auto two = [](std::string& out, long value) {
    out.push_back(static_cast<char>('0' + value / 10));
    out.push_back(static_cast<char>('0' + value % 10));
  };
  std::string text;
  text.reserve(29);
  text += kWeekdays[weekday{day}.c_encoding()];
  text += ", ";
  two(text, static_cast<unsigned>(date.day()));
  text += ' ';
  text += kMonths[static_cast<unsigned>(date.month()) - 1];
  text += ' ';
  const int yearValue = static_cast<int>(date.year());
  if (yearValue >= 0 && yearValue <= 9999) {
    two(text, yearValue / 100);
    two(text, yearValue % 100);
  } else {
    text += std::to_string(yearValue);
  }
  text += ' ';
  two(text, clock.hours().count());
  text += ':';
  two(text, clock.minutes().count());
  text += ':';
  two(text, clock.seconds().count());
  text += " GMT";
  return text;
}

// Appends `text` with every LF written as CR LF.
void appendCRLF(std::string& out, std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t lf = text.find('\n', pos);
    if (lf == std::string_view::npos) {
      out.append(text.substr(pos));
      break;
    }
    out.append(text.substr(pos, lf - pos));
    out.append("\r\n");
    pos = lf + 1;
  }
}

}  // namespace

std::vector<std::string> responseHeaders(int version, std::string_view status, std::time_t now,
                                         std::string_view contentType, std::string_view body) {
  if (version == 9) return {};
  if (version != 10 && version != 11) {
    throw std::invalid_argument("responseHeaders: no layout for version " + std::to_string(version));
  }
  std::vector<std::string> lines;
  lines.reserve(9);
  lines.push_back("HTTP/1." + std::to_string(version % 10) + " " + std::string(status));
  lines.push_back("Date: " + httpDate(now));
  lines.emplace_back("Server: Dravik server");
  lines.push_back("Content-Type: " + std::string(contentType));
  lines.push_back("Content-Length: " + std::to_string(byteLengthCRLF(body)));
  lines.emplace_back("Pragma: no-cache");
  if (version == 11) {
    lines.emplace_back("Cache-Control: no-cache, max-age=0, must-revalidate");
    lines.emplace_back("Connection: close");
  }
  lines.emplace_back();  // the empty line that ends the header block
  return lines;
}

std::string respond(int version, std::string_view status, std::string_view contentType,
                    std::string_view body) {
  std::string wire;
  if (version == 9) {
    wire.reserve(byteLengthCRLF(body));
    appendCRLF(wire, body);
    return wire;
  }
  const std::vector<std::string> lines =
      responseHeaders(version, status, std::time(nullptr), contentType, body);
  std::size_t size = byteLengthCRLF(body);
  for (const std::string& line : lines) size += line.size() + 2;
  wire.reserve(size);
  for (const std::string& line : lines) {
    appendCRLF(wire, line);
    wire.append("\r\n");
  }
  appendCRLF(wire, body);
  return wire;
}

std::string sendBadRequest(std::string_view requestLine) {
  std::string body = "Bad request ";
  body.append(requestLine);
  body.append(".\n");
  return respond(11, "400 Bad Request", contentTypeText, body);
}

// Text is UTF-8, so its bytes are exactly its wire form apart from the CR
// that goes before every LF.
std::size_t byteLengthCRLF(std::string_view text) {
  return text.size() + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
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

Reply textResponse(std::string_view text) {
  return Response{std::string(contentTypeText), withNewline(text)};
}

}  // namespace kolmar
