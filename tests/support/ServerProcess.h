// ServerProcess: runs a server program as a child process for end-to-end
// tests and talks raw TCP to it.
//
//   testsupport::ServerProcess server(DRAVIK_BINARY);
//   std::filesystem::create_directory(server.workDir() / "mapy");   // optional
//   server.start({"{port}", "mapa.txt"});  // "{port}" becomes the port; without
//                                          // it the port is the first argument
//   std::string answer = server.request("GET /start HTTP/1.1\r\n\r\n");
//   EXPECT_TRUE(server.waitForStderr("Pri zpracovani"));
//   server.sendSignal(SIGINT);
//   EXPECT_EQ(server.waitForExit(), testsupport::ExitStatus::exitedWith(0));
//
// - The constructor makes a fresh temporary working directory (workDir());
//   fill it before start(). It is removed by the destructor.
// - start() picks a free loopback port (binds port 0 and releases it), starts
//   the program with that working directory, standard input from /dev/null,
//   standard output and standard error each to a file, and no other open
//   descriptor, in a process group of its own; it returns once the port accepts connections (polling
//   connect, and checking that the listening socket is the program's own)
//   and fails the test if the program exits first. When the program ends
//   with "Address already in use" (someone took the port meanwhile), start()
//   tries again on another port. startNoWait() skips the wait, for programs
//   expected to fail at start-up.
// - request() sends bytes on a new connection and reads until the server
//   closes it; connect() gives a Client for finer control (partial sends,
//   half-close, reset).
// - stderrText()/stdoutText() return what was written so far;
//   waitForStderr(text) waits (inotify, bounded) until standard error
//   contains the text.
// - setOpenFileLimit(n) before start() runs the program with both its soft
//   and hard limit of open descriptors at n; openDescriptors() counts the
//   descriptors the running program holds.
// - sendSignal() (to the program alone, SIGKILL included) and waitForExit()
//   for the end; the
//   destructor kills (SIGKILL) the program's process group, so further
//   servers that it started end too, and reaps the program; a sanitizer
//   report on the program's standard error then fails the test.
// Every wait is bounded (default 10 s); a wait that runs out fails the test
// with ADD_FAILURE and returns what it has.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "support/Loopback.h"
#include "support/TempFolder.h"
#include "support/Wait.h"

namespace testsupport {

// How a child process ended.
struct ExitStatus {
  bool exited = false;  // true: exit code in `code`; false: killed by `signal`
  int code = 0;
  int signal = 0;

  static ExitStatus exitedWith(int code) { return {true, code, 0}; }
  static ExitStatus killedBy(int signal) { return {false, 0, signal}; }
  static ExitStatus fromWaitStatus(int status);
  bool operator==(const ExitStatus&) const = default;
};
std::ostream& operator<<(std::ostream& out, const ExitStatus& status);

class ServerProcess {
 public:
  static constexpr std::string_view kPortPlaceholder = "{port}";

  explicit ServerProcess(std::string program);
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  const std::filesystem::path& workDir() const { return workDir_; }
  std::uint16_t port() const { return port_; }
  // Use this port instead of a free one (e.g. one that is already taken).
  void usePort(std::uint16_t port) { port_ = port; }
  // Start the program with at most `limit` open descriptors (soft and hard).
  void setOpenFileLimit(unsigned long limit) { openFileLimit_ = limit; }
  // How many descriptors the running program holds now.
  std::size_t openDescriptors() const;
  pid_t pid() const { return pid_; }

  // Starts the program (see the top of this file). Returns false, after
  // failing the test, when the program ended or the port never opened.
  bool start(std::vector<std::string> args = {}, milliseconds timeout = kDefaultWait);
  void startNoWait(std::vector<std::string> args = {});

  // One request on a fresh connection: sends `bytes`, half-closes when asked,
  // and returns all the server sent until it closed the connection.
  std::string request(std::string_view bytes, bool shutdownWrite = false,
                      milliseconds timeout = kDefaultWait) const;
  Client connect() const { return Client(port_); }

  std::string stderrText() const;
  std::string stdoutText() const;
  // Waits until standard error contains `text`; false after the timeout.
  bool waitForStderr(std::string_view text, milliseconds timeout = kDefaultWait) const;

  void sendSignal(int signal) const;
  // Whether the program still runs (reaps it when it has ended).
  bool running();
  // Waits for the program to end; nothing (and a test failure) on timeout.
  std::optional<ExitStatus> waitForExit(milliseconds timeout = kDefaultWait);

 private:
  void launch(std::vector<std::string> args);
  bool waitListening(std::chrono::steady_clock::time_point deadline);
  bool reap(milliseconds timeout);

  std::string program_;
  TempFolder root_;  // holds workDir_ and the two output files
  std::filesystem::path workDir_;
  std::filesystem::path stdoutPath_;
  std::filesystem::path stderrPath_;
  std::uint16_t port_ = 0;
  pid_t pid_ = -1;
  std::optional<ExitStatus> status_;
  std::optional<unsigned long> openFileLimit_;
};

}  // namespace testsupport
