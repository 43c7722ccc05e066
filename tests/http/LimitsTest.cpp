// The bounds on one request (line length, header count, time to send the
// request) and the accept loop's way through a shortage of descriptors.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

#include "support/StderrLines.h"
#include "support/WireText.h"
#include "support/ServerProcess.h"

namespace {

using testsupport::kRequestFailure;
using testsupport::kSocket;
using testsupport::matchesLines;
using testsupport::eventually;
using testsupport::withoutDate;
using testsupport::Client;
using testsupport::ServerProcess;

std::size_t lineCount(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// A number from /proc/<pid>/status ("Threads", or "VmRSS" in kB); -1 when
// it cannot be read.
long statusField(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.compare(0, field.size() + 1, field + ":") == 0) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

// The ids of the process's threads.
std::set<long> threadIds(pid_t pid) {
  std::set<long> ids;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    ids.insert(std::stol(entry.path().filename().string()));
  }
  return ids;
}

// The server's threads once it has served a request, so that every thread
// it keeps for good (and one that a sanitizer's runtime adds) is among them.
std::set<long> threadsAfterOneRequest(ServerProcess& server) {
  EXPECT_EQ(server.request("GET /warm-up\r\n"), "path=warm-up\r\n");
  return threadIds(server.pid());
}

// True when every thread of the server was already among `earlier`: the
// threads started since then have all ended.
bool noThreadSince(ServerProcess& server, const std::set<long>& earlier) {
  const std::set<long> now = threadIds(server.pid());
  return std::includes(earlier.begin(), earlier.end(), now.begin(), now.end());
}

// The cap of the waits here, which follow the server's time-outs for many
// connections and threads at once.
constexpr testsupport::milliseconds kLongWait{30'000};

// The sanitizers' allocators keep freed memory for a while (quarantine), so
// there the server's resident size does not show what it has let go.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kFreedMemoryLeavesTheProcess = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
constexpr bool kFreedMemoryLeavesTheProcess = false;
#else
constexpr bool kFreedMemoryLeavesTheProcess = true;
#endif
#else
constexpr bool kFreedMemoryLeavesTheProcess = true;
#endif

std::string headerLines(std::size_t count) {
  std::string lines;
  for (std::size_t i = 0; i < count; ++i) lines += "X-" + std::to_string(i) + ": y\r\n";
  return lines;
}

// Each bound in a pair: at the bound served, one past refused with no answer
// and one line on standard error.
TEST(RequestBounds, AtTheBoundServedOnePastRefused) {
  ServerProcess server(ECHO_SERVER_BINARY);
  ASSERT_TRUE(server.start({"{port}", "--max-line", "64", "--max-headers", "3"}));
  const std::string tooLong = kRequestFailure + kSocket + ": hGetLine: resource exhausted \\(line longer than 64 bytes\\)";
  const std::string tooMany = kRequestFailure + kSocket + ": hGetLine: resource exhausted \\(more than 3 header lines\\)";

  const std::string line64 = "GET /" + std::string(50, 'a') + " HTTP/1.0";
  ASSERT_EQ(line64.size(), 64u);
  const std::string header64 = "X: " + std::string(61, 'h');
  const struct {
    const char* what;
    std::string request;
    bool served;
    const std::string* failure;
  } cases[] = {
      {"request line at the bound", line64 + "\r\n\r\n", true, nullptr},
      {"request line one past", "GET /" + std::string(51, 'a') + " HTTP/1.0\r\n\r\n", false, &tooLong},
      {"request line one past, no line end yet", "GET /" + std::string(200, 'a'), false, &tooLong},
      {"header line at the bound", "GET / HTTP/1.1\r\n" + header64 + "\r\n\r\n", true, nullptr},
      {"header line one past", "GET / HTTP/1.1\r\n" + header64 + "h\r\n\r\n", false, &tooLong},
      {"header lines at the bound", "GET / HTTP/1.1\r\n" + headerLines(3) + "\r\n", true, nullptr},
      {"header lines one past", "GET / HTTP/1.1\r\n" + headerLines(4) + "\r\n", false, &tooMany},
  };
  for (const auto& c : cases) {
    const std::string before = server.stderrText();
    const std::string answer = server.request(c.request);
    if (c.served) {
      EXPECT_EQ(answer.substr(0, 16), c.request.substr(c.request.find("HTTP/1."), 8) + " 200 OK\r") << c.what;
      EXPECT_EQ(server.stderrText(), before) << c.what;
    } else {
      EXPECT_EQ(answer, "") << c.what;
      EXPECT_TRUE(matchesLines(server.stderrText().substr(before.size()), *c.failure, 1))
          << c.what << ": " << server.stderrText();
    }
  }
}

// The time-out covers the request line and the header block only: a client
// that has not completed them is cut off, while a handler that takes longer
// than the time-out still gets its answer out.
TEST(RequestBounds, TimeOutForTheRequestButNotForTheHandler) {
  const std::string timedOut = kRequestFailure + kSocket + ": hGetLine: timeout \\(Connection timed out\\)";
  {
    // A short time-out where the test only needs connections gone.
    ServerProcess server(ECHO_SERVER_BINARY);
    ASSERT_TRUE(server.start({"{port}", "--timeout-ms", "300"}));
    Client stalled = server.connect();
    stalled.send("GET /a HTTP/1.1\r\nHost: x\r\n");
    EXPECT_TRUE(stalled.waitClosed());
    Client silent = server.connect();  // not even a request line
    EXPECT_TRUE(silent.waitClosed());
    EXPECT_TRUE(std::regex_match(server.stderrText(),
                                 std::regex(timedOut + "\n" + kRequestFailure + kSocket +
                                            ": hIsEOF: timeout \\(Connection timed out\\)\n")))
        << server.stderrText();
  }
  // A longer one where complete requests must not be cut off before they
  // are read (the test sends each right after connecting).
  ServerProcess server(ECHO_SERVER_BINARY);
  ASSERT_TRUE(server.start({"{port}", "--timeout-ms", "2000"}));
  Client held = server.connect();
  held.send("GET /hold HTTP/1.0\r\n\r\n");
  EXPECT_EQ(server.request("GET /holding\r\n"), "holding\r\n");

  // Started while the held request's handler runs, so once it is cut off
  // the handler has run for longer than the time-out.
  Client stalled = server.connect();
  stalled.send("GET /a HTTP/1.1\r\nHost: x\r\n");
  EXPECT_TRUE(stalled.waitClosed());
  EXPECT_TRUE(matchesLines(server.stderrText(), timedOut, 1)) << server.stderrText();

  EXPECT_EQ(server.request("GET /release\r\n"), "released\r\n");
  EXPECT_EQ(withoutDate(held.readAll()).substr(0, 16), "HTTP/1.0 200 OK\r");
  EXPECT_TRUE(matchesLines(server.stderrText(), timedOut, 1)) << server.stderrText();
}

// Clients that send half a request and wait do not hold up other clients;
// after the request time-out each is cut off with one line and its thread
// ends.
TEST(RequestBounds, SlowClientsDoNotHoldUpOthersAndAreCutOff) {
  ServerProcess server(ECHO_SERVER_BINARY);
  ASSERT_TRUE(server.start({"{port}", "--timeout-ms", "3000", "--idle-ms", "100"}));
  const std::set<long> threadsBefore = threadsAfterOneRequest(server);
  constexpr std::size_t kSlow = 50;

  std::vector<Client> slow;
  for (std::size_t i = 0; i < kSlow; ++i) {
    slow.push_back(server.connect());
    ASSERT_TRUE(slow.back().send(i % 2 == 0 ? "GET /slo" : "GET /slow HTTP/1.1\r\nHost: x\r\n"));
  }
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(server.request("GET /fast?i=" + std::to_string(i) + "\r\n"), "path=fast\r\ni=" + std::to_string(i) + "\r\n");
  }

  for (Client& client : slow) EXPECT_TRUE(client.waitClosed());
  ASSERT_TRUE(eventually([&] { return lineCount(server.stderrText()) >= kSlow; }, kLongWait)) << server.stderrText();
  EXPECT_TRUE(matchesLines(server.stderrText(), kRequestFailure + kSocket + ": hGetLine: timeout \\(Connection timed out\\)",
                           kSlow))
      << server.stderrText();
  EXPECT_TRUE(eventually([&] { return noThreadSince(server, threadsBefore); }, kLongWait))
      << threadIds(server.pid()).size() << " threads, " << threadsBefore.size() << " before";
}

// A client that asks for an answer and never reads it is cut off once it
// has taken nothing for the send time-out: one line each, the connection
// closed, its thread and its answer freed, and the server goes on.
TEST(RequestBounds, AnswerNeverTakenIsDroppedAfterTheSendTimeOut) {
  ServerProcess server(ECHO_SERVER_BINARY);
  ASSERT_TRUE(server.start({"{port}", "--send-timeout-ms", "200", "--idle-ms", "100"}));
  const std::set<long> threadsBefore = threadsAfterOneRequest(server);
  const long rssBeforeKb = statusField(server.pid(), "VmRSS");
  // Far more than the socket buffers take, and above the size from which
  // malloc always maps memory of its own, so freeing it unmaps it.
  constexpr long kAnswerBytes = 40'000'000;
  constexpr std::size_t kClients = 3;

  std::vector<Client> clients;
  for (std::size_t i = 0; i < kClients; ++i) {
    clients.push_back(server.connect());
    ASSERT_TRUE(clients.back().send("GET /big?bytes=" + std::to_string(kAnswerBytes) + "\r\n"));
  }
  ASSERT_TRUE(eventually([&] { return lineCount(server.stderrText()) >= kClients; }, kLongWait)) << server.stderrText();
  EXPECT_TRUE(matchesLines(server.stderrText(),
                           "echo_server: " + kSocket + ": hClose: timeout \\(Connection timed out\\)", kClients))
      << server.stderrText();
  for (Client& client : clients) EXPECT_TRUE(client.waitClosed());

  EXPECT_TRUE(eventually([&] { return noThreadSince(server, threadsBefore); }, kLongWait))
      << threadIds(server.pid()).size() << " threads, " << threadsBefore.size() << " before";
  if (kFreedMemoryLeavesTheProcess) {
    EXPECT_TRUE(eventually(
        [&] { return statusField(server.pid(), "VmRSS") < rssBeforeKb + kAnswerBytes / 1024 / 2; }, kLongWait))
        << statusField(server.pid(), "VmRSS") << " kB resident, " << rssBeforeKb << " kB before";
  }
  EXPECT_EQ(server.request("GET /x\r\n"), "path=x\r\n");
}

// With every descriptor in use, accepting fails; the server says so at once
// and then at most once a second with the number of failures each line
// stands for, keeps trying, and serves the waiting connection once
// descriptors are free.
TEST(AcceptLoop, OutOfDescriptorsIsPassing) {
  ServerProcess server(ECHO_SERVER_BINARY);
  ASSERT_TRUE(server.start({"{port}", "--nofile", "24", "24"}));
  const std::string failure = "echo_server: accept: resource exhausted (Too many open files)";
  std::vector<Client> idle;
  for (int i = 0; i < 24; ++i) idle.push_back(server.connect());
  Client waiting = server.connect();
  waiting.send("GET /late\r\n");
  ASSERT_TRUE(server.waitForStderr(failure + "\n")) << server.stderrText();
  // Held until the failures after the first line have been counted.
  ASSERT_TRUE(server.waitForStderr(" times)\n")) << server.stderrText();
  idle.clear();
  EXPECT_EQ(waiting.readAll(), "path=late\r\n");

  // The first line stands for one failure; every later one for the failures
  // since the line before, at least one and usually many.
  const std::string lines = server.stderrText();
  const std::regex line("echo_server: accept: resource exhausted \\(Too many open files\\)(?: \\(([0-9]+) times\\))?");
  std::size_t written = 0;
  std::size_t counted = 0;
  std::size_t at = 0;
  for (std::size_t end; (end = lines.find('\n', at)) != std::string::npos; at = end + 1) {
    std::smatch parts;
    const std::string text = lines.substr(at, end - at);
    ASSERT_TRUE(std::regex_match(text, parts, line)) << lines;
    const std::size_t count = parts[1].matched ? std::stoul(parts[1]) : 1;
    if (written == 0) {
      EXPECT_EQ(text, failure);
    }
    if (parts[1].matched) {
      EXPECT_GE(count, 2u) << text;
    }
    ++written;
    counted += count;
  }
  EXPECT_EQ(at, lines.size()) << "a line without its end: " << lines;
  EXPECT_GE(written, 2u) << lines;
  EXPECT_GT(counted, written) << lines;
}

// The server raises its soft limit on open files to the hard limit.
TEST(AcceptLoop, SoftLimitOnOpenFilesIsRaised) {
  ServerProcess server(ECHO_SERVER_BINARY);
  ASSERT_TRUE(server.start({"{port}", "--nofile", "24", "512"}));
  std::vector<Client> idle;
  for (int i = 0; i < 100; ++i) idle.push_back(server.connect());
  EXPECT_EQ(server.request("GET /x\r\n"), "path=x\r\n");
  EXPECT_EQ(server.stderrText(), "");
}

}  // namespace
