#include "support/ServerProcess.h"

#include "support/Descriptors.h"
#include "support/Files.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace testsupport {

namespace {

using Clock = std::chrono::steady_clock;

int pidfdOpen(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

// Whether one of the process's descriptors is a socket listening on the
// IPv4 TCP port (the socket inodes of /proc/net/tcp against /proc/PID/fd).
bool listensOn(pid_t pid, std::uint16_t port) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the column names
  std::vector<std::string> inodes;
  char portHex[8];
  std::snprintf(portHex, sizeof portHex, ":%04X", port);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
    if (state == "0A" && local.size() > 5 && local.compare(local.size() - 5, 5, portHex) == 0) {
      inodes.push_back("socket:[" + inode + "]");
    }
  }
  if (inodes.empty()) return false;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    std::error_code linkError;
    const std::string target = std::filesystem::read_symlink(entry.path(), linkError).string();
    if (!linkError && std::find(inodes.begin(), inodes.end(), target) != inodes.end()) return true;
  }
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------

ExitStatus ExitStatus::fromWaitStatus(int status) {
  if (WIFEXITED(status)) return exitedWith(WEXITSTATUS(status));
  return killedBy(WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

std::ostream& operator<<(std::ostream& out, const ExitStatus& status) {
  if (status.exited) return out << "exited with " << status.code;
  return out << "killed by signal " << status.signal << " (" << strsignal(status.signal) << ")";
}

// ---------------------------------------------------------------------------
// ServerProcess

ServerProcess::ServerProcess(std::string program) : program_(std::move(program)) {
  workDir_ = root_.path() / "work";
  stdoutPath_ = root_.path() / "stdout";
  stderrPath_ = root_.path() / "stderr";
  std::filesystem::create_directory(workDir_);
  std::ofstream(stdoutPath_).close();
  std::ofstream(stderrPath_).close();
}

ServerProcess::~ServerProcess() {
  if (pid_ > 0) {
    ::kill(-pid_, SIGKILL);  // the program and whatever it started
    if (!status_) {
      ::kill(pid_, SIGKILL);
      reap(kDefaultWait);
    }
    // In a sanitizer build a report of the program fails the test, also when
    // the test never looks at standard error. ASan and TSan also write their
    // reports into the run's report folder, but UBSan beside ASan (two g++
    // runtimes) only writes to standard error, which is captured here.
    const std::string err = stderrText();
    if (err.find("runtime error: ") != std::string::npos || err.find("Sanitizer") != std::string::npos) {
      ADD_FAILURE() << program_ << " reported a sanitizer fault; its standard error:\n" << err;
    }
  }
}

void ServerProcess::launch(std::vector<std::string> args) {
  if (pid_ > 0) {
    ADD_FAILURE() << "ServerProcess started twice";
    return;
  }
  if (port_ == 0) port_ = freeLoopbackPort();
  bool placed = false;
  for (std::string& arg : args) {
    if (arg == kPortPlaceholder) {
      arg = std::to_string(port_);
      placed = true;
    }
  }
  if (!placed) args.insert(args.begin(), std::to_string(port_));

  // Everything the child needs is prepared before fork: after it, only
  // async-signal-safe calls.
  std::vector<char*> argv;
  argv.push_back(program_.data());
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const std::string dir = workDir_.string();
  const std::string out = stdoutPath_.string();
  const std::string err = stderrPath_.string();
  const bool limitFiles = openFileLimit_.has_value();
  const rlimit fileLimit{limitFiles ? *openFileLimit_ : 0, limitFiles ? *openFileLimit_ : 0};

  pid_ = ::fork();
  if (pid_ < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    return;
  }
  if (pid_ > 0) ::setpgid(pid_, pid_);  // also done by the child; whichever runs first
  if (pid_ == 0) {
    const int in = ::open("/dev/null", O_RDONLY);
    const int outFd = ::open(out.c_str(), O_WRONLY | O_APPEND);
    const int errFd = ::open(err.c_str(), O_WRONLY | O_APPEND);
    if (in < 0 || outFd < 0 || errFd < 0 || ::chdir(dir.c_str()) != 0) ::_exit(126);
    ::dup2(in, STDIN_FILENO);
    ::dup2(outFd, STDOUT_FILENO);
    ::dup2(errFd, STDERR_FILENO);
    ::syscall(SYS_close_range, 3U, ~0U, 0U);  // the test process's own descriptors stay here
    // A process group of its own, so that the destructor also ends programs
    // that the server starts; and the signal state of a fresh program.
    ::setpgid(0, 0);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    ::signal(SIGINT, SIG_DFL);
    if (limitFiles && ::setrlimit(RLIMIT_NOFILE, &fileLimit) != 0) ::_exit(126);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
}

void ServerProcess::startNoWait(std::vector<std::string> args) { launch(std::move(args)); }

bool ServerProcess::start(std::vector<std::string> args, milliseconds timeout) {
  const bool portGiven = port_ != 0;
  const auto deadline = Clock::now() + timeout;
  for (int attempt = 1;; ++attempt) {
    launch(args);
    if (pid_ <= 0) return false;
    if (waitListening(deadline)) return true;
    // The port picked here may have been taken by someone else in between:
    // try another one.
    if (status_ && !portGiven && attempt < 5 &&
        stderrText().find("Address already in use") != std::string::npos) {
      std::ofstream(stdoutPath_, std::ios::trunc).close();
      std::ofstream(stderrPath_, std::ios::trunc).close();
      pid_ = -1;
      port_ = 0;
      status_.reset();
      continue;
    }
    ADD_FAILURE() << program_ << " did not open port " << port_ << (status_ ? " and ended" : " in time")
                  << "; its standard error:\n"
                  << stderrText();
    return false;
  }
}

bool ServerProcess::waitListening(Clock::time_point deadline) {
  const int pidfd = pidfdOpen(pid_);
  bool listening = false;
  for (;;) {
    const int fd = connectToLoopback(port_);
    if (fd >= 0) {
      ::close(fd);  // the server sees a connection without a byte: no answer, no line
      // Someone listens; make sure it is this program and not another one
      // that holds the same port.
      if (listensOn(pid_, port_)) {
        listening = true;
        break;
      }
    }
    // Not listening yet: wait a moment, or less if the program ends meanwhile.
    if (pidfd >= 0) {
      pollfd ended{pidfd, POLLIN, 0};
      ::poll(&ended, 1, std::min(5, millisecondsLeft(deadline)));
    }
    if (!running() || Clock::now() >= deadline) break;
  }
  if (pidfd >= 0) ::close(pidfd);
  return listening;
}

std::string ServerProcess::request(std::string_view bytes, bool shutdownWrite,
                                   milliseconds timeout) const {
  Client client(port_);
  if (!client.connected()) return {};
  client.send(bytes);
  if (shutdownWrite) client.shutdownWrite();
  return client.readAll(timeout);
}

std::size_t ServerProcess::openDescriptors() const { return testsupport::openDescriptors(pid_).size(); }

std::string ServerProcess::stderrText() const { return readFile(stderrPath_); }
std::string ServerProcess::stdoutText() const { return readFile(stdoutPath_); }

bool ServerProcess::waitForStderr(std::string_view text, milliseconds timeout) const {
  const auto deadline = Clock::now() + timeout;
  const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (watch >= 0) ::inotify_add_watch(watch, stderrPath_.c_str(), IN_MODIFY);
  bool found = false;
  for (;;) {
    if (stderrText().find(text) != std::string::npos) {
      found = true;
      break;
    }
    if (Clock::now() >= deadline) break;
    pollfd changed{watch, POLLIN, 0};
    ::poll(&changed, 1, watch >= 0 ? millisecondsLeft(deadline) : std::min(5, millisecondsLeft(deadline)));
    char events[4096];
    while (watch >= 0 && ::read(watch, events, sizeof events) > 0) {
    }
  }
  if (watch >= 0) ::close(watch);
  return found;
}

void ServerProcess::sendSignal(int signal) const {
  if (pid_ > 0) ::kill(pid_, signal);
}

bool ServerProcess::running() {
  if (pid_ <= 0 || status_) return false;
  int status;
  if (::waitpid(pid_, &status, WNOHANG) == pid_) {
    status_ = ExitStatus::fromWaitStatus(status);
    return false;
  }
  return true;
}

bool ServerProcess::reap(milliseconds timeout) {
  if (status_) return true;
  const auto deadline = Clock::now() + timeout;
  const int pidfd = pidfdOpen(pid_);
  while (running()) {
    if (Clock::now() >= deadline) {
      if (pidfd >= 0) ::close(pidfd);
      return false;
    }
    pollfd ended{pidfd, POLLIN, 0};
    ::poll(&ended, pidfd >= 0 ? 1 : 0, pidfd >= 0 ? millisecondsLeft(deadline) : 5);
  }
  if (pidfd >= 0) ::close(pidfd);
  return true;
}

std::optional<ExitStatus> ServerProcess::waitForExit(milliseconds timeout) {
  if (pid_ <= 0) {
    ADD_FAILURE() << "waitForExit: the program was not started";
    return std::nullopt;
  }
  if (!reap(timeout)) {
    ADD_FAILURE() << program_ << " did not end in time; its standard error:\n" << stderrText();
    return std::nullopt;
  }
  return status_;
}

}  // namespace testsupport
