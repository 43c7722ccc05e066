// A server for the HTTP layer's tests: serves an echoing handler.
//
//   echo_server PORT [--max-line BYTES] [--max-headers N] [--timeout-ms MS]
//                    [--send-timeout-ms MS] [--idle-ms MS] [--nofile SOFT HARD]
//                    [--failing-close-call]
//   echo_server --open-fds      (prints its own open descriptors above 2)
//
// Paths: "missing" answers nothing (404); "fail" throws; "fail-other" throws
// something that is not a std::exception; "stop" triggers the stop signal;
// "hold" waits until a "release" request; "holding" waits until some "hold"
// is waiting; "fds" runs this program again with --open-fds and answers its
// output; "break" shuts the listening socket down so that accept fails;
// "big?bytes=N" answers N bytes "x". With --failing-close-call, the call
// made after each closed connection throws.
// Everything else answers text/plain: "path=<path>" and "<name>=<value>" for
// each parameter, one per line.
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>

#include "Kolmar/HTTPServer.h"
#include "Kolmar/Util.h"

extern char** environ;

namespace {

using namespace kolmar;

std::string selfPath;

std::mutex holdMutex;
std::condition_variable holdChanged;
int holding = 0;
unsigned releases = 0;

std::vector<int> openDescriptors() {
  std::vector<int> fds;
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return fds;
  while (dirent* entry = readdir(dir)) {
    const int fd = std::atoi(entry->d_name);
    if (entry->d_name[0] != '.' && fd > 2 && fd != dirfd(dir)) fds.push_back(fd);
  }
  closedir(dir);
  return fds;
}

// What a program started by the server inherits.
std::string childDescriptors() {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) throw Failure("pipe2 failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  char* argv[] = {selfPath.data(), const_cast<char*>("--open-fds"), nullptr};
  pid_t child;
  const int error = posix_spawn(&child, selfPath.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  std::string text;
  char buffer[256];
  ssize_t got;
  while ((got = read(out[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(got));
  close(out[0]);
  if (error != 0) throw Failure("posix_spawn failed");
  waitpid(child, nullptr, 0);
  return text;
}

void breakListener() {
  for (int fd : openDescriptors()) {
    int listening = 0;
    socklen_t length = sizeof listening;
    if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) == 0 && listening) {
      shutdown(fd, SHUT_RDWR);
    }
  }
}

Reply echo(const std::string& path, const QueryParams& params, StopSignal& stopSignal) {
  if (path == "missing") return std::nullopt;
  if (path == "fail") throw Failure("echo failure");
  if (path == "fail-other") throw 42;
  if (path == "stop") {
    stopSignal.trigger();
    return textResponse("stopping");
  }
  if (path == "hold") {
    std::unique_lock lock(holdMutex);
    ++holding;
    holdChanged.notify_all();
    const unsigned seen = releases;
    holdChanged.wait(lock, [&] { return releases != seen; });
    --holding;
    return textResponse("held");
  }
  if (path == "holding") {
    std::unique_lock lock(holdMutex);
    holdChanged.wait(lock, [] { return holding > 0; });
    return textResponse("holding");
  }
  if (path == "release") {
    std::lock_guard lock(holdMutex);
    ++releases;
    holdChanged.notify_all();
    return textResponse("released");
  }
  if (path == "fds") return Response{std::string(contentTypeText), childDescriptors()};
  if (path == "big") {
    const std::string* bytes = lookupParam(params, "bytes");
    return Response{std::string(contentTypeText), std::string(bytes ? std::stoull(*bytes) : 0, 'x')};
  }
  if (path == "break") {
    breakListener();
    return textResponse("broken");
  }
  std::string body = "path=" + path + "\n";
  for (const auto& [name, value] : params) body += name + "=" + value + "\n";
  return Response{std::string(contentTypeText), body};
}

[[noreturn]] void usage() {
  std::fputs("usage: echo_server PORT [--max-line BYTES] [--max-headers N] [--timeout-ms MS] "
             "[--send-timeout-ms MS] [--idle-ms MS] [--nofile SOFT HARD] [--failing-close-call]\n",
             stderr);
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  selfPath = argv[0];
  if (argc == 2 && std::strcmp(argv[1], "--open-fds") == 0) {
    for (int fd : openDescriptors()) std::printf("%d\n", fd);
    return 0;
  }
  if (argc < 2) usage();
  const auto port = static_cast<std::uint16_t>(std::atoi(argv[1]));
  ServerLimits limits;
  std::function<void()> afterClose;
  for (int i = 2; i < argc; ++i) {
    const std::string option = argv[i];
    auto value = [&] {
      if (i + 1 >= argc) usage();
      return std::strtoull(argv[++i], nullptr, 10);
    };
    if (option == "--max-line") {
      limits.maxLineBytes = value();
    } else if (option == "--max-headers") {
      limits.maxHeaderLines = value();
    } else if (option == "--timeout-ms") {
      limits.requestTimeout = std::chrono::milliseconds(value());
    } else if (option == "--send-timeout-ms") {
      limits.sendTimeout = std::chrono::milliseconds(value());
    } else if (option == "--idle-ms") {
      limits.idleThreadTimeout = std::chrono::milliseconds(value());
    } else if (option == "--nofile") {
      rlimit limit{value(), 0};
      limit.rlim_max = value();
      if (setrlimit(RLIMIT_NOFILE, &limit) != 0) usage();
    } else if (option == "--failing-close-call") {
      afterClose = [] { throw Failure("close call failure"); };
    } else {
      usage();
    }
  }
  try {
    runServer(port, echo, limits, nullptr, afterClose);
  } catch (const std::exception& failure) {
    reportError("Pri behu serveru doslo k chybe", failure);
  }
  return 0;
}
