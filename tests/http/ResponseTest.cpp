// The framing of answers, without a socket.
#include <gtest/gtest.h>

#include <ctime>

#include "Kolmar/HTTPServer.h"
#include "support/TimeZone.h"
#include "support/WireText.h"

namespace kolmar {
namespace {

using testsupport::expectedHead;
using testsupport::withoutDate;

constexpr std::time_t kSunday1994 = 784111777;  // Sun, 06 Nov 1994 08:49:37 GMT

// responseHeaders returns the lines without their CR LF, with the empty line that ends the head as
// the last element. Content-Length is 4 because the body is the two bytes of é plus a line feed
// that counts as two, the rule checked in ByteLengthCRLF below.
TEST(ResponseHeaders, Http11HasSevenHeaderLinesInOrder) {
  const std::vector<std::string> expected = {
      "HTTP/1.1 200 OK",
      "Date: Sun, 06 Nov 1994 08:49:37 GMT",
      "Server: Dravik server",
      "Content-Type: text/html; charset=utf-8",
      "Content-Length: 4",
      "Pragma: no-cache",
      "Cache-Control: no-cache, max-age=0, must-revalidate",
      "Connection: close",
      "",
  };
  EXPECT_EQ(responseHeaders(11, "200 OK", kSunday1994, contentTypeHtml, "\xC3\xA9\n"), expected);
}

// HTTP/1.0 has no Cache-Control and no Connection line, so there are five header lines between the
// status line and the empty line.
TEST(ResponseHeaders, Http10HasFiveHeaderLinesAndVersion9None) {
  const std::vector<std::string> expected = {
      "HTTP/1.0 404 Not Found",
      "Date: Sun, 06 Nov 1994 08:49:37 GMT",
      "Server: Dravik server",
      "Content-Type: text/plain; charset=utf-8",
      "Content-Length: 0",
      "Pragma: no-cache",
      "",
  };
  EXPECT_EQ(responseHeaders(10, "404 Not Found", kSunday1994, contentTypeText, ""), expected);
  // Version 9 is the bare form and gets no head, so the vector is empty even when the body is not.
  EXPECT_TRUE(responseHeaders(9, "200 OK", kSunday1994, contentTypeText, "x").empty());
}

// The Date line is UTC whatever the local time zone; a zone far from UTC
// shows a conversion through local time.
TEST(ResponseHeaders, DateIsUtcInRfc1123Form) {
  const testsupport::ScopedTimeZone farEast("XYZ-14");  // UTC+14, needs no zone files
  const struct {
    std::time_t time;
    const char* date;
  } cases[] = {
      {0, "Thu, 01 Jan 1970 00:00:00 GMT"},
      {kSunday1994, "Sun, 06 Nov 1994 08:49:37 GMT"},
      {951782400, "Tue, 29 Feb 2000 00:00:00 GMT"},
      {1735689599, "Tue, 31 Dec 2024 23:59:59 GMT"},
      {1735689600, "Wed, 01 Jan 2025 00:00:00 GMT"},  // the first second of a new year
  };
  // Element 1 is always the Date line, because element 0 is the status line. The leap day of 2000
  // and the second on either side of a year's end are the days a broken calendar conversion would
  // get wrong.
  for (const auto& c : cases) {
    EXPECT_EQ(responseHeaders(10, "200 OK", c.time, contentTypeText, "")[1], std::string("Date: ") + c.date)
        << c.time;
  }
}

TEST(ByteLengthCRLF, CountsUtf8BytesAndLineFeedsAsTwo) {
  const struct {
    std::string_view text;
    std::size_t length;
  } cases[] = {
      {"", 0},
      {"\xC3\xA9\n", 4},           // é and a line feed
      {"a\r\n", 4},                // the CR of the text is sent as it is
      {"\n\n", 4},
      {"\xE2\x82\xAC", 3},         // €
      {"\xF0\x9F\x98\x80", 4},     // a code point above U+FFFF
  };
  // A CR already in the text still counts as one byte, and its following LF as two, so "a\r\n" is
  // 4.
  for (const auto& c : cases) EXPECT_EQ(byteLengthCRLF(c.text), c.length) << c.text;
}

// The body "a\nb\r\n" is 5 bytes in memory and 7 on the wire (a CR LF b CR CR LF). That matches
// the Content-Length of 7 in the 1.0 head, while version 9 sends those 7 bytes with no head.
TEST(Respond, LayoutsOfTheThreeVersions) {
  const std::string body = "a\nb\r\n";
  EXPECT_EQ(respond(9, "200 OK", contentTypeText, body), "a\r\nb\r\r\n");
  EXPECT_EQ(withoutDate(respond(10, "200 OK", contentTypeText, body)),
            expectedHead(10, "200 OK", "text/plain; charset=utf-8", 7) + "a\r\nb\r\r\n");
  EXPECT_EQ(withoutDate(respond(11, "501 Not Implemented", contentTypeHtml, "")),
            expectedHead(11, "501 Not Implemented", "text/html; charset=utf-8", 0));
}

// The clock may pass a second boundary between `before` and `after`, so every second in that span
// is tried as the Date, which is usually one or two values.
TEST(Respond, DateIsTheTimeOfFraming) {
  const std::time_t before = std::time(nullptr);
  const std::string wire = respond(10, "200 OK", contentTypeText, "");
  const std::time_t after = std::time(nullptr);
  bool matched = false;
  for (std::time_t t = before; t <= after; ++t) {
    matched = matched || wire.find(responseHeaders(10, "200 OK", t, contentTypeText, "")[1]) != std::string::npos;
  }
  EXPECT_TRUE(matched) << wire;
}

// Whatever the request line was, the 400 answer uses the HTTP/1.1 head. Its body is "Bad request
// ", then the line exactly as given with blanks, tab and a lone CR kept, then a period and CR LF.
TEST(BadRequestAnswer, QuotesTheLineInTheHttp11Layout) {
  const struct {
    std::string_view line;
    std::string_view body;
  } cases[] = {
      {"", "Bad request .\r\n"},
      {"GET", "Bad request GET.\r\n"},
      {"  GET  /x \t HTTP/1.0", "Bad request   GET  /x \t HTTP/1.0.\r\n"},
      {"GET /\xC3\xA9 a\rb", "Bad request GET /\xC3\xA9 a\rb.\r\n"},
  };
  for (const auto& c : cases) {
    // c.body is already in wire form, so its size is the Content-Length; an empty line gives a
    // 15-byte body.
    const std::string head = expectedHead(11, "400 Bad Request", "text/plain; charset=utf-8", c.body.size());
    EXPECT_EQ(withoutDate(badRequestAnswer(c.line)), head + std::string(c.body)) << c.line;
  }
}

// withNewline appends exactly one line feed, even to an empty string, and both reply helpers add
// it to the body they are given.
TEST(Replies, AddOneLineFeedAndTheirContentType) {
  EXPECT_EQ(withNewline("x"), "x\n");
  const Reply html = htmlResponse("<p>");
  ASSERT_TRUE(html);
  EXPECT_EQ(html->contentType, "text/html; charset=utf-8");
  EXPECT_EQ(html->body, "<p>\n");
  const Reply text = textResponse("");
  ASSERT_TRUE(text);
  EXPECT_EQ(text->contentType, "text/plain; charset=utf-8");
  EXPECT_EQ(text->body, "\n");
}

}  // namespace
}  // namespace kolmar
