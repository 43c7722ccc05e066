// Log text that found no descriptor free, in the real program: written as
// soon as the server gives a descriptor back, with no further request, and
// at the latest when the server stops; what even the stop cannot write is
// said in one line.
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "server/FaultTestUtil.h"
#include "support/Descriptors.h"

namespace servertest {
namespace {

using testsupport::Client;
using testsupport::eventually;
using testsupport::filesIn;

// Where each thread of the process waits, as /proc shows it: "0" for a
// thread that runs, and for every thread where the kernel hides it.
std::vector<std::string> waitChannels(pid_t pid) {
  std::vector<std::string> channels;
  std::error_code error;
  for (std::filesystem::directory_iterator task("/proc/" + std::to_string(pid) + "/task", error), end;
       !error && task != end; task.increment(error)) {
    std::ifstream wchan(task->path() / "wchan");
    std::string where;
    if (wchan >> where) channels.push_back(where);
  }
  return channels;
}

// Whether the kernel shows where the process's threads wait: some thread
// of a server always waits.
bool showsWaitChannels(pid_t pid) {
  const std::vector<std::string> channels = waitChannels(pid);
  return std::any_of(channels.begin(), channels.end(), [](const std::string& where) { return where != "0"; });
}

// Whether one of the process's threads waits in accept, holding the number
// that the next connection gets.
bool waitsInAccept(pid_t pid) {
  const std::vector<std::string> channels = waitChannels(pid);
  return std::find(channels.begin(), channels.end(), "inet_csk_accept") != channels.end();
}

// Each request takes the server's last descriptor, so its game's log text
// finds none; closing the connection gives one back, and the text goes out
// then, though no request follows.
TEST(KeptLogTextTest, WrittenOnceTheRequestsConnectionIsClosed) {
  constexpr unsigned long kLimit = 40;  // at most 20 log files held open
  ServerProcess server(DRAVIK_BINARY);
  writeFile(server.workDir() / "mapy" / "box.txt", boxBoard);
  server.setOpenFileLimit(kLimit);
  ASSERT_TRUE(server.start({"{port}", "box.txt"}));
  const StderrOnFailure showStderr{server};
  const auto logs = [&] { return filesIn(server.workDir() / "logy"); };

  // Games 1 to 20 hold their files, so game 21's file is opened for each write.
  for (int number = 1; number <= 20; ++number) text(server, "/start");
  std::vector<Client> idle;
  while (server.openDescriptors() < kLimit - 1) {
    idle.push_back(server.connect());
    ASSERT_TRUE(eventually([&] { return openSockets(server) == idle.size() + 1; })) << "connection not taken";
  }

  KnownGame game;
  game.events.push_back(header());
  game.offer(text(server, "/start"));
  EXPECT_TRUE(eventually([&] { return logs().size() == 21; }));

  game.answer("1");
  EXPECT_EQ(text(server, "/kolo?id=21&pohyby=1"), std::string(tooFew) + "\n");
  game.events.push_back(std::string(tooFew) + "\n");
  EXPECT_TRUE(eventually([&] { return wholeLogsOf(logs(), game) == 1; }));
}

// A game starts while the server's limit (lowered from outside) leaves no
// descriptor for its log, not even the one its connection gives back. The
// interrupt stops the server, which closes its listening socket first: with
// the limit just above that descriptor's number the log is written then;
// with the limit at that number the text is lost, and one line says so.
TEST(KeptLogTextTest, WrittenByTheStopOrReportedLost) {
  const struct {
    const char* what;
    bool listenerFreesOne;
    std::string lostLine;
  } cases[] = {
      {"the listening socket's descriptor is free for the log", true, ""},
      {"not even that one", false, "dravik: logy: text lost from 1 log file: resource exhausted (Too many open files)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ServerProcess server(DRAVIK_BINARY);
    writeFile(server.workDir() / "mapy" / "box.txt", boxBoard);
    server.setOpenFileLimit(64);
    ASSERT_TRUE(server.start({"{port}", "box.txt"}));
    const StderrOnFailure showStderr{server};
    if (!showsWaitChannels(server.pid())) {
      GTEST_SKIP() << "this kernel hides where threads wait (/proc/<pid>/task/*/wchan shows 0), and the test "
                      "must know that the accept thread waits in accept";
    }

    // The connection by which start() saw the port open is gone first.
    ASSERT_TRUE(eventually([&] { return openSockets(server) == 1; }));
    const std::map<int, std::string> before = testsupport::openDescriptors(server.pid());
    const auto listener = std::find_if(before.begin(), before.end(),
                                       [](const auto& fd) { return fd.second.starts_with("socket:"); });
    ASSERT_NE(listener, before.end());
    Client client = server.connect();
    client.send("GET /start HTTP/1.0\r\n");
    ASSERT_TRUE(eventually([&] { return openSockets(server) == 2; }));
    // Back in accept, the accept thread needs no new number once the limit is lowered.
    ASSERT_TRUE(eventually([&] { return waitsInAccept(server.pid()); }));

    // From now on no descriptor numbered `limit` or above can be had: every
    // free number, the connection's once it is closed included, is above the
    // listening socket's.
    const rlim_t limit = listener->first + (c.listenerFreesOne ? 1 : 0);
    const rlimit lowered{limit, 64};
    ASSERT_EQ(::prlimit(server.pid(), RLIMIT_NOFILE, &lowered, nullptr), 0);

    client.send("\r\n");
    const std::string answer = withoutCR(client.readAll());
    KnownGame game;
    game.events.push_back(header());
    game.offer(answer.substr(answer.find("\n\n") + 2));
    ASSERT_TRUE(eventually([&] { return openSockets(server) == 1; }));
    EXPECT_TRUE(filesIn(server.workDir() / "logy").empty());

    server.sendSignal(SIGINT);
    EXPECT_EQ(server.waitForExit(), testsupport::ExitStatus::exitedWith(0));
    EXPECT_EQ(server.stderrText(), std::string(runFailure) + "user interrupt\n" + c.lostLine);
    EXPECT_EQ(wholeLogsOf(filesIn(server.workDir() / "logy"), game), c.listenerFreesOne ? 1 : 0);
  }
}

}  // namespace
}  // namespace servertest
