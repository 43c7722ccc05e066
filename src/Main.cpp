// The program's entry: reads the command line
//   dravik [port [mapfile [timeout [seed]]]]
// builds the game server and serves until it is stopped. Every failure of the
// run ends here as one line on standard error, and the program ends with
// status 0; nothing is ever written to standard output.
#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

#include "Kolmar/HTTPServer.h"
#include "Kolmar/Server.h"
#include "Kolmar/Util.h"

// g++ says that AddressSanitizer is on with __SANITIZE_ADDRESS__, clang with
// __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define DRAVIK_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DRAVIK_LEAK_CHECK 1
#endif
#endif
#ifdef DRAVIK_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

namespace kolmar {

namespace {

constexpr std::uint16_t defaultPort = 8000;
constexpr std::int32_t defaultTimeout = 0;
constexpr std::int32_t defaultSeed = 42;
constexpr std::string_view runFailureMessage = "Pri behu serveru doslo k chybe";

// Triggered by the first SIGINT; the HTTP server then raises "user interrupt" in
// the main flow. It lives as long as the process, like the watcher thread.
StopSignal interruptSignal;
int interruptPipe[2] = {-1, -1};
// Set by the handler itself, for a failure that reaches the catch-all before
// the server runs: the interrupt came first and is the one reported.
volatile std::sig_atomic_t interruptReceived = 0;

// The signal handler only notes the interrupt and writes a byte; the watcher
// thread does the rest.
extern "C" void onInterrupt(int) {
  const int savedErrno = errno;
  interruptReceived = 1;
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = ::write(interruptPipe[1], &byte, 1);
  errno = savedErrno;
}

// SA_RESETHAND makes the handling one-shot: a second SIGINT has the default
// action and ends the process at once.
void watchInterrupt() {
  if (::pipe2(interruptPipe, O_CLOEXEC) != 0) throw SystemFailure("", operation::makePipe, errno);
  std::thread([] {
    char byte = 0;
    ssize_t got = 0;
    do {
      got = ::read(interruptPipe[0], &byte, 1);
    } while (got < 0 && errno == EINTR);
    if (got == 1) interruptSignal.trigger();
  }).detach();

  struct sigaction action {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND | SA_RESTART;
  if (::sigaction(SIGINT, &action, nullptr) != 0) throw SystemFailure("", operation::setSignalAction, errno);
}

// The last "/"-separated component of the name the program was started as.
std::string ownName(const char* argv0) {
  const std::string name = argv0 != nullptr ? argv0 : "";
  const std::size_t slash = name.rfind('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

// Reads the arguments (seed first, then timeout, then port, so that the first
// bad one in that order is the one reported), then builds and runs the
// server. Once the server is built, `beforeExit` is its call for the end of
// the process.
void serverMain(const std::vector<std::string>& args, const std::string& programName,
                std::function<void()>& beforeExit) {
  const std::optional<std::string> seedText = nth(args, 3);
  const std::int32_t seed = seedText ? parseInt32OrFail("Nelze nacist seed.", *seedText) : defaultSeed;
  const std::optional<std::string> timeoutText = nth(args, 2);
  const std::int32_t timeout = timeoutText ? parseInt32OrFail("Nelze nacist timeout.", *timeoutText) : defaultTimeout;
  const std::optional<std::string> boardFile = nth(args, 1);
  const std::optional<std::string> portText = nth(args, 0);
  const std::uint16_t port =
      portText ? static_cast<std::uint16_t>(parseUint64OrFail("Nelze nacist cislo portu.", *portText) % 65536)
               : defaultPort;

  const BuiltServer server = makeServer(port, boardFile, timeout, seed, programName);
  beforeExit = server.beforeExit;
  runServer(port, server.handler, ServerLimits{}, &interruptSignal, server.connectionClosed);
}

#ifdef DRAVIK_LEAK_CHECK
// Whether `count` more descriptors can be opened now.
bool descriptorsFree(int count) {
  std::vector<int> taken;
  for (int fd; static_cast<int>(taken.size()) < count && (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) {
    taken.push_back(fd);
  }
  for (int fd : taken) ::close(fd);
  return static_cast<int>(taken.size()) == count;
}

// Whether a thread can be started now (a limit on threads or processes may
// leave none).
bool threadCanStart() {
  try {
    std::thread([] {}).join();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}
#endif

// In a build with AddressSanitizer: its leak check, which std::_Exit would
// skip. A leak ends the process with the sanitizer's exit code and report.
// The check opens files of its own (the threads in /proc, its report, the
// symbolizer's pipes) and hangs where it finds no descriptor for them, and
// it stops the other threads from a thread of its own, failing with a
// report of its own where none can be started. So it gets the whole
// allowance of descriptors, and it is left out where a shortage of
// descriptors or of threads (a limit that a test sets on purpose) lasts to
// the end.
void checkForLeaks() {
#ifdef DRAVIK_LEAK_CHECK
  constexpr int kDescriptorsTheCheckNeeds = 8;
  raiseOpenFileLimit();
  if (descriptorsFree(kDescriptorsTheCheckNeeds) && threadCanStart()) __lsan_do_leak_check();
#endif
}

}  // namespace

}  // namespace kolmar

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  kolmar::keepPageBuffers();
  const std::string programName = kolmar::ownName(argc > 0 ? argv[0] : nullptr);
  std::function<void()> beforeExit;
  try {
    kolmar::watchInterrupt();
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    kolmar::serverMain(args, programName, beforeExit);
  } catch (const std::exception& failure) {
    try {
      if (kolmar::interruptReceived != 0) {
        kolmar::reportError(kolmar::runFailureMessage, kolmar::operation::userInterrupt);
      } else {
        kolmar::reportError(kolmar::runFailureMessage, failure);
      }
    } catch (...) {
    }
  } catch (...) {
    try {
      kolmar::reportError(kolmar::runFailureMessage,
                          kolmar::interruptReceived != 0 ? kolmar::operation::userInterrupt : "unknown failure");
    } catch (...) {
    }
  }
  // After the run's line, so that a line about the logs follows it.
  if (beforeExit) beforeExit();
  kolmar::checkForLeaks();
  // The process ends here without waiting for requests still in progress on
  // other threads, and without running destructors they might still need.
  std::_Exit(0);
}
