// The program's start-up and end: command-line arguments and their messages,
// the interrupt, "konec", and further servers started by "novy".
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "server/ServerTestUtil.h"
#include "support/Descriptors.h"

namespace servertest {
namespace {

namespace fs = std::filesystem;
using testsupport::eventually;
using testsupport::ExitStatus;

// ---------------------------------------------------------------------------
// Process helpers.

// The processes whose parent is `parent`.
std::vector<pid_t> childrenOf(pid_t parent) {
  std::vector<pid_t> children;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    long ppid = 0;
    std::istringstream rest(line.substr(close + 1));
    if (rest >> state >> ppid && ppid == parent) children.push_back(std::stoi(name));
  }
  return children;
}

// The targets of a process's descriptors from 3 on ("socket:[...]", "pipe:[...]", paths).
std::set<std::string> descriptorTargets(pid_t pid) {
  std::set<std::string> targets;
  for (const auto& [descriptor, target] : testsupport::openDescriptors(pid)) {
    if (descriptor >= 3 && !target.empty()) targets.insert(target);
  }
  return targets;
}

// Whether the process has a handler for SIGINT.
bool catchesInterrupt(pid_t pid) {
  std::ifstream status(fs::path("/proc") / std::to_string(pid) / "status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("SigCgt:")) return (std::stoull(line.substr(7), nullptr, 16) >> (SIGINT - 1)) & 1;
  }
  return false;
}

bool processGone(pid_t pid) { return !fs::exists(fs::path("/proc") / std::to_string(pid)); }

// A shell script that runs dravik with the port argument rewritten; the test
// fixture passes the port as the script's first argument.
class PortWrapper {
 public:
  explicit PortWrapper(std::string_view portExpression) : folder_("dravik-wrapper"), path_(folder_.path() / "run") {
    writeFile(path_, "#!/bin/sh\nexec '" + std::string(DRAVIK_BINARY) + "' " + std::string(portExpression) + "\n");
    fs::permissions(path_, fs::perms::owner_all);
  }
  std::string path() const { return path_.string(); }

 private:
  testsupport::TempFolder folder_;
  fs::path path_;
};

// ---------------------------------------------------------------------------
// Arguments.

TEST(StartupTest, BadArgumentsEndTheRunWithOneLine) {
  struct Case {
    std::vector<std::string> args;
    std::string failure;
  };
  const std::string port = "Nelze nacist cislo portu.";
  const std::string timeout = "Nelze nacist timeout.";
  const std::string seed = "Nelze nacist seed.";
  const Case cases[] = {
      {{"abc", "{port}"}, port},
      {{"", "{port}"}, port},
      {{"8080 ", "{port}"}, port},
      {{"abc", "{port}", "zz"}, timeout},
      {{"{port}", "kratka.txt", "1.5"}, timeout},
      {{"abc", "{port}", "zz", "xyz"}, seed},
      // The seed is read before the board file is ever opened.
      {{"{port}", "nic.txt", "1", "xyz"}, seed},
      {{"{port}", "nic.txt"}, "mapy/nic.txt: openFile: does not exist (No such file or directory)"},
      {{"{port}", "spatna.txt"}, "Na herní ploše není právě jeden poklad."},
  };
  for (const Case& c : cases) {
    ServerProcess server(DRAVIK_BINARY);
    writeFile(server.workDir() / "mapy" / "kratka.txt", shortBoard());
    writeFile(server.workDir() / "mapy" / "spatna.txt", boardText(testsupport::freeField(), "1 1 R\n"));
    server.startNoWait(c.args);
    EXPECT_EQ(server.waitForExit(), ExitStatus::exitedWith(0)) << c.failure;
    EXPECT_EQ(server.stderrText(), std::string(runFailure) + c.failure + "\n");
    EXPECT_EQ(server.stdoutText(), "");
  }
}

TEST(StartupTest, AllArgumentsAndExtraOnes) {
  ServerProcess server(DRAVIK_BINARY);
  writeFile(server.workDir() / "mapy" / "kratka.txt", shortBoard());
  const std::string absolute = (server.workDir() / "mapy" / "kratka.txt").string();
  ASSERT_TRUE(server.start({"{port}", absolute, "-5", "7", "junk", ""}));
  EXPECT_EQ(text(server, "/start").substr(0, 23), "1\n" + shortRows()[0] + "\n");
  const std::string page = get(server, "/").body;
  EXPECT_NE(page.find("name='seed' value='7'"), std::string::npos);
  EXPECT_NE(page.find("name='timeout' value='-5'"), std::string::npos);
  EXPECT_EQ(server.stderrText(), "");
}

// The port is any integer, taken modulo 65536.
TEST(StartupTest, PortFormsWrapAround) {
  for (const char* expression : {"$(($1 + 65536))", "$(($1 - 65536))", "\" 0x$(printf %x $1)\"", "\"$1\"e0"}) {
    PortWrapper wrapper(expression);
    ServerProcess server(wrapper.path());
    ASSERT_TRUE(server.start()) << expression;
    EXPECT_EQ(text(server, "/start").substr(0, 2), "1\n") << expression;
  }
}

TEST(StartupTest, APortInUseIsReported) {
  ServerProcess first(DRAVIK_BINARY);
  ASSERT_TRUE(first.start());
  PortWrapper wrapper(std::to_string(first.port()));
  ServerProcess second(wrapper.path());
  second.startNoWait();
  EXPECT_EQ(second.waitForExit(), ExitStatus::exitedWith(0));
  EXPECT_EQ(second.stderrText(), std::string(runFailure) + "bind: resource busy (Address already in use)\n");
}

// ---------------------------------------------------------------------------
// The end of a run.

TEST(StartupTest, InterruptEndsTheRunWithStatusZero) {
  ServerProcess server(DRAVIK_BINARY);
  ASSERT_TRUE(server.start());
  server.sendSignal(SIGINT);
  EXPECT_EQ(server.waitForExit(), ExitStatus::exitedWith(0));
  EXPECT_EQ(server.stderrText(), std::string(runFailure) + "user interrupt\n");
  EXPECT_EQ(server.stdoutText(), "");
}

// The board file is a named pipe, so that the program waits in its start-up
// until the test lets it go on.
class InterruptTest : public ::testing::Test {
 protected:
  InterruptTest() : server(DRAVIK_BINARY), fifo(server.workDir() / "mapy" / "roura") {
    fs::create_directory(server.workDir() / "mapy");
    ::mkfifo(fifo.c_str(), 0600);
  }

  // Starts the program and delivers one interrupt while it waits for the board.
  void interruptWhileReading() {
    server.startNoWait({"{port}", "roura"});
    ASSERT_TRUE(eventually([&] { return catchesInterrupt(server.pid()); }));
    server.sendSignal(SIGINT);
    // The handling is one-shot: the handler is gone once it has run.
    ASSERT_TRUE(eventually([&] { return !catchesInterrupt(server.pid()); }));
  }

  ServerProcess server;
  fs::path fifo;
};

TEST_F(InterruptTest, AnInterruptBeforeServingIsTheFailureReported) {
  interruptWhileReading();
  // An empty board file would be refused; the interrupt came first.
  int writer = -1;
  ASSERT_TRUE(eventually([&] { return (writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0; }));
  ::close(writer);
  EXPECT_EQ(server.waitForExit(), ExitStatus::exitedWith(0));
  EXPECT_EQ(server.stderrText(), std::string(runFailure) + "user interrupt\n");
}

TEST_F(InterruptTest, ASecondInterruptEndsTheProcessAtOnce) {
  interruptWhileReading();
  server.sendSignal(SIGINT);
  EXPECT_EQ(server.waitForExit(), ExitStatus::killedBy(SIGINT));
  EXPECT_EQ(server.stderrText(), "");
}

TEST(StartupTest, KonecSaysGoodbyeThenStops) {
  ServerProcess server(DRAVIK_BINARY);
  ASSERT_TRUE(server.start());
  const Answer answer = get(server, "/konec");
  EXPECT_EQ(answer.contentType, "text/html; charset=utf-8");
  EXPECT_EQ(answer.body, std::string(pageHeader) + "</head>\n<body>\n<h1>Nashledanou</h1>\n</body>\n</html>\n");
  EXPECT_EQ(server.waitForExit(), ExitStatus::exitedWith(0));
  EXPECT_EQ(server.stderrText(), "");
}

// ---------------------------------------------------------------------------
// Further servers.

class NovyTest : public ::testing::Test {
 protected:
  NovyTest() : server(DRAVIK_BINARY) {}

  ~NovyTest() override {
    for (pid_t child : childrenOf(server.pid())) ::kill(child, SIGKILL);
  }

  // Runs the program as "./dravik" from the working directory, as "novy" starts it.
  void linkProgram() { fs::create_symlink(DRAVIK_BINARY, server.workDir() / "dravik"); }

  ServerProcess server;
};

TEST_F(NovyTest, StartsAFreshServerOnTheGivenPort) {
  linkProgram();
  ASSERT_TRUE(server.start());
  const std::uint16_t port = testsupport::freeLoopbackPort();
  EXPECT_EQ(get(server, "/nastav?seed=7").body, redirectHomePage());

  const Answer answer = get(server, "/novy?port=" + std::to_string(port));
  EXPECT_EQ(answer.contentType, "text/html; charset=utf-8");
  EXPECT_EQ(answer.body, redirectHomePage());
  ASSERT_TRUE(eventually([&] { return testsupport::acceptsConnections(port); })) << server.stderrText();
  const std::vector<pid_t> children = childrenOf(server.pid());
  ASSERT_EQ(children.size(), 1u);
  const pid_t child = children[0];

  // The new server has the start-up settings, not the first server's.
  testsupport::Client client(port);
  client.send("GET /start\r\n");
  EXPECT_EQ(withoutCR(client.readAll()), gameReply(1, builtInRows(), "1 1 R", "1233LLRRZ"));

  // It holds none of the first server's descriptors.
  const std::set<std::string> mine = descriptorTargets(server.pid());
  const std::set<std::string> its = descriptorTargets(child);
  EXPECT_FALSE(its.empty());  // its own listening socket at least
  for (const std::string& target : its) EXPECT_EQ(mine.count(target), 0u) << target;

  // Stopped, it is collected by the first server and leaves no zombie.
  testsupport::Client stop(port);
  stop.send("GET /konec\r\n");
  EXPECT_NE(stop.readAll().find("Nashledanou"), std::string::npos);
  EXPECT_TRUE(eventually([&] { return processGone(child); }));
  EXPECT_EQ(text(server, "/start").substr(0, 2), "1\n");
}

TEST_F(NovyTest, FailuresOfTheNewServerAreNotTheRequestsFailures) {
  // Without "./dravik" nothing can run, and the answer is the redirect all the same.
  ASSERT_TRUE(server.start());
  EXPECT_EQ(get(server, "/novy?port=1").body, redirectHomePage());
  EXPECT_EQ(text(server, "/novy"), "Chyba: Chybi HTTP argument port.\n");

  // A port the new server rejects shows only on the standard error they share.
  linkProgram();
  EXPECT_EQ(get(server, "/novy?port=abc").body, redirectHomePage());
  EXPECT_TRUE(server.waitForStderr(std::string(runFailure) + "Nelze nacist cislo portu.\n"));
  EXPECT_TRUE(eventually([&] { return childrenOf(server.pid()).empty(); }));
  EXPECT_EQ(text(server, "/start").substr(0, 2), "1\n");
}

}  // namespace
}  // namespace servertest
