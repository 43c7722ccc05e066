// The request reader driven from bytes in memory: however the bytes of a
// request arrive, the outcome is the one of the request sent whole.
#include <gtest/gtest.h>

#include "Kolmar/HTTPServer/Connection.h"
#include "Kolmar/Util.h"
#include "support/WireText.h"

namespace kolmar::http {
namespace {

Reply echo(const std::string& path, const QueryParams& params, StopSignal&) {
  if (path == "missing") return std::nullopt;
  std::string body = "path=" + path + "\n";
  for (const auto& [name, value] : params) body += name + "=" + value + "\n";
  return Response{std::string(contentTypeText), body};
}

// What the reader makes of the pieces: the answer without its Date value,
// or the failure's text.
std::string outcome(std::vector<std::string_view> pieces, const ServerLimits& limits) {
  PiecesSource source(std::move(pieces), "<socket: 9>");
  ConnectionReader reader(source, limits);
  StopSignal stopSignal;
  try {
    return "answer: " + testsupport::withoutDate(answerRequest(reader, &echo, stopSignal));
  } catch (const Failure& failure) {
    return std::string("failure: ") + failure.what();
  }
}

TEST(RequestReader, SameOutcomeWhereverTheBytesAreSplit) {
  ServerLimits limits;
  limits.maxLineBytes = 32;
  limits.maxHeaderLines = 3;
  const std::string tooLong = "failure: <socket: 9>: hGetLine: resource exhausted (line longer than 32 bytes)";
  const std::string invalid = "failure: <socket: 9>: hGetLine: invalid argument (invalid byte sequence)";
  const struct {
    std::string request;
    std::string expected;  // how the outcome of the whole request starts
  } cases[] = {
      {"", "answer: "},  // closed without a byte: no answer
      {"GET /kolo?id=1&pohyby=12\r\n", "answer: path=kolo\r\nid=1\r\npohyby=12\r\n"},
      {"GET /a", "answer: path=a\r\n"},  // bare, no line end at all
      {"GET /a HTTP/1.0\r\n\r\nbody bytes", "answer: HTTP/1.0 200 OK\r\nDate: *\r\n"},
      {"GET /%C3%A9?x=1 HTTP/1.1\r\nHost: x\r\nAccept: */*\r\n\r\n", "answer: HTTP/1.1 200 OK\r\n"},
      {"GET /a HTTP/1.1\nHost: x\n\n", "answer: HTTP/1.1 200 OK\r\n"},
      {"GET /a HTTP/1.0\r\nHost: x", "answer: HTTP/1.0 200 OK\r\n"},  // header block cut by the end
      {"  GET\t/a \r HTTP/1.0\r\n\r\n", "answer: HTTP/1.0 200 OK\r\n"},
      {"GET /missing HTTP/1.1\r\n\r\n", "answer: HTTP/1.1 404 Not Found\r\n"},
      {"\r\n", "answer: HTTP/1.1 400 Bad Request\r\n"},
      {"GET / HTTP/1.2\r\n\r\n", "answer: HTTP/1.1 400 Bad Request\r\n"},
      {"GET /%zz HTTP/1.0\r\n\r\n", "answer: HTTP/1.1 400 Bad Request\r\n"},
      {"POST /x HTTP/1.0\r\nContent-Length: 3\r\n\r\nabc", "answer: HTTP/1.0 501 Not Implemented\r\n"},
      {"GET /" + std::string(18, 'a') + " HTTP/1.0\r\n\r\n", "answer: HTTP/1.0 200 OK\r\n"},  // at the bound
      {"GET /" + std::string(19, 'a') + " HTTP/1.0\r\n\r\n", tooLong},
      {"GET /" + std::string(40, 'a'), tooLong},
      {"GET / HTTP/1.1\r\nX: " + std::string(29, 'h') + "\r\n\r\n", "answer: HTTP/1.1 200 OK\r\n"},
      {"GET / HTTP/1.1\r\nX: " + std::string(30, 'h') + "\r\n\r\n", tooLong},
      {"GET / HTTP/1.1\r\nA: 1\r\nB: 2\r\nC: 3\r\n\r\n", "answer: HTTP/1.1 200 OK\r\n"},
      {"GET / HTTP/1.1\r\nA: 1\r\nB: 2\r\nC: 3\r\nD: 4\r\n\r\n",
       "failure: <socket: 9>: hGetLine: resource exhausted (more than 3 header lines)"},
      {"GET /\xC3 HTTP/1.0\r\n\r\n", invalid},
      {"GET / HTTP/1.0\r\nX: \xE2\x82\r\n\r\n", invalid},
  };
  for (const auto& c : cases) {
    const std::string whole = outcome({c.request}, limits);
    ASSERT_EQ(whole.substr(0, c.expected.size()), c.expected) << c.request;
    const std::string_view request = c.request;
    for (std::size_t at = 0; at <= request.size(); ++at) {
      EXPECT_EQ(outcome({request.substr(0, at), request.substr(at)}, limits), whole)
          << c.request << " split at " << at;
    }
    std::vector<std::string_view> bytes;
    for (std::size_t at = 0; at < request.size(); ++at) bytes.push_back(request.substr(at, 1));
    EXPECT_EQ(outcome(bytes, limits), whole) << c.request << " one byte at a time";
  }
}

}  // namespace
}  // namespace kolmar::http
