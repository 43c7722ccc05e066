// Starting a further server: the program runs again as "./" + its own name
// with one argument, without a shell and without being waited for.
#include <cerrno>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <vector>

#include "Kolmar/Server/ServerState.h"

extern char** environ;

namespace kolmar {

namespace {

// Owns a spawn attribute object for the length of one start.
class SpawnAttributes {
 public:
  SpawnAttributes() {
    if (int error = posix_spawnattr_init(&attr_); error != 0) throw SystemFailure("", operation::initSpawnAttributes, error);
  }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attr_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  posix_spawnattr_t* get() { return &attr_; }

 private:
  posix_spawnattr_t attr_;
};

// The signal state the server changed for itself (SIGPIPE ignored, SIGINT
// caught) must not reach the new server: it starts with the defaults and
// nothing blocked.
void resetSignals(posix_spawnattr_t* attr) {
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGCHLD);
  sigset_t none;
  sigemptyset(&none);
  int error = posix_spawnattr_setsigdefault(attr, &defaults);
  if (error == 0) error = posix_spawnattr_setsigmask(attr, &none);
  if (error == 0) error = posix_spawnattr_setflags(attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  if (error != 0) throw SystemFailure("", operation::setSpawnAttributes, error);
}

// The errors with which making a process can fail (those of fork). The C
// library also reports through posix_spawn when the program could not be run
// (missing file, no permission, ...); that process was made, has already
// ended and been collected, and the server does not look at its outcome.
bool isCreationFailure(int error) { return error == EAGAIN || error == ENOMEM || error == ENOSYS; }

}  // namespace

void startProcess(const std::string& programName, const std::string& argument) {
  std::string program = "./" + programName;
  std::string arg = argument;
  std::vector<char*> argv{program.data(), arg.data(), nullptr};

  SpawnAttributes attributes;
  resetSignals(attributes.get());
  pid_t pid = 0;
  const int error = posix_spawn(&pid, program.c_str(), nullptr, attributes.get(), argv.data(), environ);
  if (error != 0) {
    if (isCreationFailure(error)) throw SystemFailure(program, operation::spawnProcess, error);
    return;
  }
  // Collect the process when it ends, so that it leaves no zombie. Should no
  // thread be available, the process runs all the same.
  try {
    std::thread([pid] {
      int status = 0;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
  }
}

}  // namespace kolmar
