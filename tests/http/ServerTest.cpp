// The HTTP server end to end: the echo server in a process of its own,
// spoken to over raw TCP, answers compared byte for byte.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>

#include "support/StderrLines.h"
#include "support/WireText.h"
#include "support/ServerProcess.h"

namespace {

using testsupport::kRequestFailure;
using testsupport::kSocket;
using testsupport::matchesLines;
using testsupport::expectedHead;
using testsupport::withoutDate;
using testsupport::Client;
using testsupport::ExitStatus;
using testsupport::ServerProcess;

// A plain-text answer as it should arrive, with the Date value written "*"
// and a body already in its wire form (CR LF line ends).
std::string answer(int version, const std::string& status, const std::string& body) {
  // Content-Length is body.size() only because the body passed in already has CR LF line ends; a
  // body with bare LFs would undercount by one per line.
  return expectedHead(version, status, "text/plain; charset=utf-8", body.size()) + body;
}

// Each test gets its own server process, started with default arguments. Because of the assertion
// in SetUp, a server that fails to start ends the test before its body runs.
class EchoServer : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server.start()); }

  ServerProcess server{ECHO_SERVER_BINARY};
};

// With endInput set, the client half-closes after sending. Requests without a final line end or
// empty line need this, since the server otherwise waits for more bytes.
struct RequestCase {
  const char* what;
  std::string request;
  std::string expected;
  bool endInput = false;  // half-close after sending
};

// A request line without a version gets the body alone, with no head. In the 404 case, the
// expected text shows %20 printed as "+", a parameter with an empty value printed without "=", and
// %41 decoded to "A". Whatever the answer (400, 404 or 501), none of these cases writes to
// standard error or standard output, as the checks after the loop require.
TEST_F(EchoServer, AnswersRequestsByVersionForm) {
  const RequestCase cases[] = {
      {"HTTP/1.1 with header lines; the connection closes whatever they ask",
       "GET / HTTP/1.1\r\nHost: x\r\nConnection: keep-alive\r\n\r\n", answer(11, "200 OK", "path=\r\n")},
      {"bare form: the body alone, no further line read", "GET /kolo?id=12&pohyby=123ZL\r\n",
       "path=kolo\r\nid=12\r\npohyby=123ZL\r\n"},
      {"LF line ends", "GET /a?x=1 HTTP/1.0\nHost: x\n\n", answer(10, "200 OK", "path=a\r\nx=1\r\n")},
      {"leading blanks, a tab, several blanks", "  GET\t/x   HTTP/1.0\r\n\r\n", answer(10, "200 OK", "path=x\r\n")},
      {"a stray CR and a no-break space separate words", "GET\r/x\xC2\xA0HTTP/1.0\r\n\r\n",
       answer(10, "200 OK", "path=x\r\n")},
      {"end of input in place of the empty line", "GET /a HTTP/1.0\r\nHost: x\r\n", answer(10, "200 OK", "path=a\r\n"),
       true},
      {"request line ended by the end of input", "GET /a", "path=a\r\n", true},
      {"UTF-8 body: Content-Length counts bytes and CR LF", "GET /%C3%A9 HTTP/1.0\r\n\r\n",
       answer(10, "200 OK", "path=\xC3\xA9\r\n")},
      {"unknown path: 404 prints the decoded target back", "GET /missing?a=b%20c&d=&%41 HTTP/1.1\r\n\r\n",
       answer(11, "404 Not Found", "Document /missing?a=b+c&d&A not found.\r\n")},
      {"404 in the bare form", "GET missing\r\n", "Document missing not found.\r\n"},
      {"empty request line", "\r\n", answer(11, "400 Bad Request", "Bad request .\r\n")},
      {"one word", "GET\r\n", answer(11, "400 Bad Request", "Bad request GET.\r\n")},
      {"HTTP/1.2, quoted with its blanks", "GET  /x   HTTP/1.2\r\n",
       answer(11, "400 Bad Request", "Bad request GET  /x   HTTP/1.2.\r\n")},
      {"version in small letters", "GET / http/1.1\r\n\r\n", answer(11, "400 Bad Request", "Bad request GET / http/1.1.\r\n")},
      {"four words", "GET / HTTP/1.1 x\r\n", answer(11, "400 Bad Request", "Bad request GET / HTTP/1.1 x.\r\n")},
      {"malformed target", "GET /a?b=%4g HTTP/1.0\r\n\r\n", answer(11, "400 Bad Request", "Bad request GET /a?b=%4g HTTP/1.0.\r\n")},
      {"bare form with a malformed target", "GET /%zz\r\n", answer(11, "400 Bad Request", "Bad request GET /%zz.\r\n")},
      {"method in small letters", "get / HTTP/1.1\r\n", answer(11, "501 Not Implemented", "Method get not implemented.\r\n")},
      {"POST in HTTP/1.0", "POST /x HTTP/1.0\r\nContent-Length: 3\r\n\r\nabc",
       answer(10, "501 Not Implemented", "Method POST not implemented.\r\n")},
      {"POST in the bare form", "POST /x\r\n", "Method POST not implemented.\r\n"},
      {"the target is checked before the method", "POST /%4 HTTP/1.1\r\n",
       answer(11, "400 Bad Request", "Bad request POST /%4 HTTP/1.1.\r\n")},
      {"the bare form does not read what follows its line", "GET /x\r\n\xFF\xFE\r\n", "path=x\r\n"},
  };
  // The cases share one server and run in order, so a case that left the server in a bad state
  // would show up in the ones after it.
  for (const RequestCase& c : cases) {
    EXPECT_EQ(withoutDate(server.request(c.request, c.endInput)), c.expected) << c.what;
  }
  EXPECT_EQ(server.stderrText(), "");
  EXPECT_EQ(server.stdoutText(), "");
}

// A connection that closes without sending a byte gets no answer and, unlike each failed request
// below, leaves no line on standard error.
TEST_F(EchoServer, EmptyConnectionGetsNothingAndLeavesNoLine) {
  Client client = server.connect();
  client.shutdownWrite();
  EXPECT_EQ(client.readAll(), "");
  EXPECT_EQ(server.stderrText(), "");
}

// 0xC3 starts a two-byte sequence, but 0x28 is not a continuation byte, so the request line is
// rejected while it is read.
TEST_F(EchoServer, InvalidUtf8GetsNoAnswerAndOneLine) {
  const std::string lineFailure = kRequestFailure + kSocket + ": hGetLine: invalid argument \\(invalid byte sequence\\)";
  EXPECT_EQ(server.request("GET /\xC3\x28 HTTP/1.0\r\n\r\n"), "");
  EXPECT_TRUE(matchesLines(server.stderrText(), {lineFailure})) << server.stderrText();
  EXPECT_EQ(server.request("GET / HTTP/1.1\r\nX: \xED\xA0\x80\r\n\r\n"), "");  // a surrogate in a header line
  // matchesLines takes the whole standard error as a list of lines, so this proves that each bad
  // request added exactly one line and no answer bytes.
  EXPECT_TRUE(matchesLines(server.stderrText(), {lineFailure, lineFailure})) << server.stderrText();
  EXPECT_EQ(server.request("GET /x\r\n"), "path=x\r\n");  // the server goes on
}

// One handler failure carries a message and the other is reported as "unknown exception". Neither
// gets any answer bytes, and the next request is still served.
TEST_F(EchoServer, FailingHandlerGetsNoAnswerAndOneLine) {
  EXPECT_EQ(server.request("GET /fail HTTP/1.1\r\n\r\n"), "");
  EXPECT_EQ(server.request("GET /fail-other\r\n"), "");
  EXPECT_TRUE(matchesLines(server.stderrText(), {kRequestFailure + "echo failure", kRequestFailure + "unknown exception"}))
      << server.stderrText();
  EXPECT_EQ(server.request("GET /x\r\n"), "path=x\r\n");
}

// /hold keeps early's handler running until /release, so the reset lands before its answer is
// written. The write then fails and is reported when the connection is closed.
TEST_F(EchoServer, ClientThatResetsBeforeItsAnswerDoesNotStopTheServer) {
  Client early = server.connect();
  early.send("GET /hold HTTP/1.0\r\n\r\n");
  EXPECT_EQ(server.request("GET /holding\r\n"), "holding\r\n");  // the handler of `early` runs
  early.reset();
  EXPECT_EQ(server.request("GET /release\r\n"), "released\r\n");
  // The answer to the reset connection cannot be sent: reported as a failed close.
  ASSERT_TRUE(server.waitForStderr("\n")) << server.stderrText();
  EXPECT_TRUE(matchesLines(server.stderrText(),
                           {"echo_server: " + kSocket + ": hClose: resource vanished \\((Connection reset by peer|Broken pipe)\\)"}))
      << server.stderrText();
  EXPECT_EQ(server.request("GET /x\r\n"), "path=x\r\n");
}

// The slow client stops partway through a header line. The quick request is answered in the
// meantime, and once the slow one finishes its line it gets a normal HTTP/1.1 answer.
TEST_F(EchoServer, SlowClientDoesNotDelayOthers) {
  Client slow = server.connect();
  slow.send("GET /slow HTTP/1.1\r\nHost:");
  EXPECT_EQ(server.request("GET /quick\r\n"), "path=quick\r\n");
  slow.send(" x\r\n\r\n");
  EXPECT_EQ(withoutDate(slow.readAll()), answer(11, "200 OK", "path=slow\r\n"));
}

TEST_F(EchoServer, ThousandConcurrentConnectionsAreAllAnswered) {
  // The test process holds one descriptor per client, so its own soft limit is raised to the hard
  // limit. 1100 leaves room above the 1000 connections for its other descriptors, and with less
  // the test is skipped.
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = files.rlim_max;
  setrlimit(RLIMIT_NOFILE, &files);
  if (files.rlim_cur < 1100) {
    GTEST_SKIP() << "needs 1100 open files, and this machine allows only " << files.rlim_cur;
  }

  // Every connection sends its request line and waits with its header block
  // open, so that all of them are in the server at once.
  std::vector<Client> clients;
  clients.reserve(1000);
  // Each client sends only its request line, so its header block stays open. All 1000 connections
  // are then inside the server at the same time.
  for (int i = 0; i < 1000; ++i) {
    clients.push_back(server.connect());
    ASSERT_TRUE(clients.back().send("GET /c?i=" + std::to_string(i) + " HTTP/1.0\r\n")) << i;
  }
  // The empty lines go out only after every client is connected. Each answer is then read in turn,
  // and its i must match the client's own index.
  for (Client& client : clients) ASSERT_TRUE(client.send("\r\n"));
  for (int i = 0; i < 1000; ++i) {
    const std::string body = "path=c\r\ni=" + std::to_string(i) + "\r\n";
    ASSERT_EQ(withoutDate(clients[i].readAll()), answer(10, "200 OK", body)) << i;
  }
  EXPECT_EQ(server.stderrText(), "");
}

// The connection left mid-request keeps a client descriptor open in the server while /fds runs.
// The expected 200 has an empty body.
TEST_F(EchoServer, NoDescriptorReachesAProgramItStarts) {
  Client open = server.connect();  // a connection in progress, with its descriptor
  open.send("GET /x HTTP/1.0\r\n");
  EXPECT_EQ(withoutDate(server.request("GET /fds HTTP/1.0\r\n\r\n")), answer(10, "200 OK", ""));
}

// Two stop requests, one in each form, arrive at once. Exit status 0 and empty standard error mean
// the second one is neither reported nor made into a failure.
TEST_F(EchoServer, TwoStopRequestsEndTheServerOnce) {
  Client first = server.connect();
  Client second = server.connect();
  first.send("GET /stop HTTP/1.0\r\n\r\n");
  second.send("GET /stop\r\n");
  EXPECT_EQ(server.waitForExit(), ExitStatus::exitedWith(0));
  EXPECT_EQ(server.stderrText(), "");
}

// The answer to /break is not checked. The server must then exit with status 0 after exactly one
// accept line.
TEST_F(EchoServer, BrokenListeningSocketStopsTheServerWithOneLine) {
  server.request("GET /break\r\n");
  EXPECT_EQ(server.waitForExit(), ExitStatus::exitedWith(0));
  EXPECT_EQ(server.stderrText(), "echo_server: accept: invalid argument (Invalid argument)\n");
}

// SIGTERM is not caught: the status reports death by the signal, not an exit code.
TEST_F(EchoServer, EndsBySignalLikeAnyProgram) {
  server.sendSignal(SIGTERM);
  EXPECT_EQ(server.waitForExit(), ExitStatus::killedBy(SIGTERM));
}

// The call made after each closed connection fails every time: the failure
// is dropped, and the server answers on and stops as usual.
TEST(EchoServerStart, FailingCallAfterACloseEndsNothing) {
  // With --failing-close-call, three requests in a row still get full answers, and /stop still
  // leads to status 0 with nothing on standard error.
  ServerProcess server(ECHO_SERVER_BINARY);
  ASSERT_TRUE(server.start({"{port}", "--failing-close-call"}));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(withoutDate(server.request("GET /x HTTP/1.0\r\n\r\n")), answer(10, "200 OK", "path=x\r\n"));
  }
  server.request("GET /stop\r\n");
  EXPECT_EQ(server.waitForExit(), ExitStatus::exitedWith(0));
  EXPECT_EQ(server.stderrText(), "");
}

TEST(EchoServerStart, PortInUseIsReportedByTheCaller) {
  ServerProcess first(ECHO_SERVER_BINARY);
  ASSERT_TRUE(first.start());
  ServerProcess second(ECHO_SERVER_BINARY);
  // The second server is pointed at a port the first one already holds, so its bind fails.
  second.usePort(first.port());
  // The fixture is not fooled by the first server listening on that port.
  EXPECT_NONFATAL_FAILURE(EXPECT_FALSE(second.start()), "did not open port");
  // A failed bind still ends with status 0; the error shows up only as the single line on standard
  // error.
  EXPECT_EQ(second.waitForExit(), ExitStatus::exitedWith(0));
  EXPECT_EQ(second.stderrText(), "Pri behu serveru doslo k chybe: bind: resource busy (Address already in use)\n");
}

}  // namespace
