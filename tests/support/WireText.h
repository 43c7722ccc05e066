// Comparing HTTP answers as they come off the wire, e.g.
//   EXPECT_EQ(withoutDate(server.request("GET / HTTP/1.0\r\n\r\n")), "HTTP/1.0 200 OK\r\nDate: *\r\n...");
#pragma once

#include <regex>
#include <string>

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

}  // namespace testsupport
