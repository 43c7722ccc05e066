// Comparing HTTP answers as they come off the wire, e.g.
//   EXPECT_EQ(withoutDate(server.request("GET / HTTP/1.0\r\n\r\n")),
//             expectedHead(10, "200 OK", "text/plain; charset=utf-8", 7) + "path=\r\n");
#pragma once

#include <cstddef>
#include <regex>
#include <string>
#include <string_view>

namespace testsupport {

// The answer with the value of a well-formed Date line replaced by "*", so
// that whole answers can be compared byte for byte. A malformed Date line
// stays and makes the comparison fail.
inline std::string withoutDate(const std::string& wire) {
  static const std::regex date(
      "\r\nDate: (Mon|Tue|Wed|Thu|Fri|Sat|Sun), [0-3][0-9] "
      "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [0-9]{4} [0-2][0-9]:[0-5][0-9]:[0-6][0-9] GMT\r\n");
  return std::regex_replace(wire, date, "\r\nDate: *\r\n", std::regex_constants::format_first_only);
}

// The head of an answer of HTTP/1.0 (`version` 10) or HTTP/1.1 (11) with the
// Date value written "*", as withoutDate leaves it: the status line, the
// header lines in their order and the empty line that ends the head.
// `contentLength` is the length of the body on the wire (CR LF line ends).
inline std::string expectedHead(int version, std::string_view status, std::string_view contentType,
                                std::size_t contentLength) {
  std::string head = (version == 11 ? "HTTP/1.1 " : "HTTP/1.0 ") + std::string(status) +
                     "\r\nDate: *\r\nServer: Dravik server\r\nContent-Type: " + std::string(contentType) +
                     "\r\nContent-Length: " + std::to_string(contentLength) + "\r\nPragma: no-cache\r\n";
  if (version == 11) head += "Cache-Control: no-cache, max-age=0, must-revalidate\r\nConnection: close\r\n";
  return head + "\r\n";
}

}  // namespace testsupport
