// The serving half of the HTTP layer: the listening socket, the accept loop,
// and the stop signal that ends a run.
#include "Kolmar/HTTPServer.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <thread>

#include "Kolmar/HTTPServer/Connection.h"
#include "Kolmar/Util.h"

namespace kolmar {

// ---------------------------------------------------------------------------
// StopSignal. Triggers are rare, so every signal shares one lock and one
// condition variable, never freed (see README.md, "Threads, locks and
// lifetimes").

namespace {

std::mutex& signalMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}

std::condition_variable& signalChanged() {
  static auto* changed = new std::condition_variable;
  return *changed;
}

}  // namespace

void StopSignal::trigger() {
  {
    std::lock_guard lock(signalMutex());
    if (triggered_) return;
    triggered_ = true;
  }
  signalChanged().notify_all();
}

void StopSignal::triggerAfter(Clock::duration delay) {
  {
    std::lock_guard lock(signalMutex());
    const Clock::time_point at = Clock::now() + delay;
    if (triggered_ || (firesAt_ && *firesAt_ <= at)) return;
    firesAt_ = at;
  }
  // The waiting threads wait until the new time now.
  signalChanged().notify_all();
}

std::optional<StopSignal::Clock::time_point> StopSignal::firesAt() const {
  std::lock_guard lock(signalMutex());
  return firesAt_;
}

bool StopSignal::isTriggered() const {
  std::lock_guard lock(signalMutex());
  return triggeredAt(Clock::now());
}

void StopSignal::wait() const { waitEither(*this, *this); }

void StopSignal::waitEither(const StopSignal& a, const StopSignal& b) {
  std::unique_lock lock(signalMutex());
  for (;;) {
    if (a.triggeredAt(Clock::now()) || b.triggeredAt(Clock::now())) return;
    std::optional<Clock::time_point> due = a.firesAt_;
    if (b.firesAt_ && (!due || *b.firesAt_ < *due)) due = b.firesAt_;
    if (due) {
      signalChanged().wait_until(lock, *due);
    } else {
      signalChanged().wait(lock);
    }
  }
}

namespace http {

namespace {

constexpr int kBacklog = 128;
constexpr std::size_t kConnectionStackBytes = 256 * 1024;

// One run of the server: everything the accept thread and the connection
// threads share. Never freed: those threads run on after runServer has
// returned (see README.md, "Threads, locks and lifetimes").
struct RunningServer {
  RunningServer(const Handler& requestHandler, const ServerLimits& requestLimits,
                std::function<void()> afterClose)
      : handler(requestHandler), limits(requestLimits), descriptorFreed(std::move(afterClose)),
        pool(
            [this](int fd) {
              serveConnection(fd, handler, stopSignal, limits);
              connectionClosed();
            },
            // No thread could be started for the connection (e.g. EAGAIN): it
            // is dropped. The pool writes the line and pauses before it tries
            // again.
            [this](int fd, int /*error*/) {
              ::close(fd);
              connectionClosed();
            },
            &reportThreadFailure,
            {.idleTimeout = requestLimits.idleThreadTimeout, .stackBytes = kConnectionStackBytes}) {}

  // Runs on a connection thread, or on the pool's spawner: whatever the
  // callback raises is dropped, as nothing there could take it.
  void connectionClosed() const noexcept {
    if (!descriptorFreed) return;
    try {
      descriptorFreed();
    } catch (...) {
    }
  }

  Handler handler;
  ServerLimits limits;
  const std::function<void()> descriptorFreed;
  StopSignal stopSignal;
  // Set once runServer ends the run: the listening socket is closed, or is
  // about to be, so the accept thread's failures from then on are no news.
  std::atomic<bool> stopping{false};
  // Writes the line of failed thread starts: from its spawner thread while
  // the server runs, and at the stop from the thread that stops it.
  ConnectionPool pool;
  int listener = -1;
  // Used by the accept thread, and at the stop by runServer's thread.
  RepeatedFailureLine acceptFailures{&reportThreadFailure, kFailureLineInterval};
};

// Failures of accept that concern one pending connection or a passing
// shortage, after which accepting can go on.
bool isTransientAcceptError(int error) {
  switch (error) {
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
    case ECONNABORTED:
    case EPROTO:
    case EPERM:
    case EINTR:
    // Network errors already pending on the new connection, which Linux
    // reports through accept.
    case ENETDOWN:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case ENETUNREACH:
      return true;
    default:
      return false;
  }
}

// Whether a connection waits on `listener` before `deadline`. True also
// when poll itself fails, so that accept meets and reports the failure.
bool connectionWaitsBefore(int listener, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    pollfd wanted{listener, POLLIN, 0};
    const int ready = ::poll(&wanted, 1, pollTimeoutUntil(deadline));
    if (ready < 0 && errno == EINTR) continue;
    return ready != 0;
  }
}

// Accepts one connection and hands it to a connection thread. A transient
// failure is reported (at most one line a second, with the number of
// failures it stands for) and returns after a pause; any other failure is
// raised. While failures are counted, a connection is awaited no longer than
// until their line is due, so that the count goes out even when no
// connection comes.
void acceptConnection(RunningServer& server) {
  using Clock = std::chrono::steady_clock;
  if (const auto due = server.acceptFailures.dueAt()) {
    if (!connectionWaitsBefore(server.listener, *due)) {
      server.acceptFailures.settleWhenDue(Clock::now());
      return;
    }
  }
  const int fd = ::accept4(server.listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    // The run has ended and closed the listening socket: the failure is the
    // end itself. Not even its text is made, as the C library may open its
    // message catalogue for that and so, for a moment, take the descriptor
    // that the stop has just freed for the last log text.
    if (server.stopping) return;
    if (!isTransientAcceptError(error)) throw SystemFailure("", operation::accept, error);
    server.acceptFailures.failed(failureText("", operation::accept, error), Clock::now());
    std::this_thread::sleep_for(kFailurePause);
    return;
  }
  // Not `settle`: accepts that fail and work by turns (a nearly full
  // descriptor table with clients coming and going) would then write a line
  // for nearly every failure.
  server.acceptFailures.settleWhenDue(Clock::now());
  server.pool.dispatch(fd);
}

// Runs until accepting fails for good; then the line goes to standard error
// and the stop signal is triggered, in that order, so the line is out before
// the process can end. Once runServer has ended the run and closed the
// listening socket, the failure that follows is the end itself: no line.
void acceptLoop(RunningServer& server) {
  std::string failure;
  try {
    while (!server.stopping) acceptConnection(server);
  } catch (const std::exception& raised) {
    failure = raised.what();
  } catch (...) {
    failure = "unknown exception";
  }
  if (server.stopping) return;
  server.acceptFailures.settle(std::chrono::steady_clock::now());
  reportThreadFailure(failure);
  server.stopSignal.trigger();
}

// Growing the descriptor table of a process with several threads waits for
// an RCU grace period (milliseconds), long enough for a burst of connections
// to overflow the listen backlog. Sizing the table once at start keeps that
// wait out of the accept loop.
void presizeDescriptorTable(int fd) {
  constexpr rlim_t kMostDescriptors = 65536;
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur < 2) return;
  const rlim_t highest = std::min(limit.rlim_cur, kMostDescriptors) - 1;
  const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, static_cast<int>(highest));
  if (copy >= 0) ::close(copy);
}

// Ends accepting and gives the listening socket's descriptor back. The
// shutdown wakes the accept thread if it waits in accept or poll; it then
// fails, sees `stopping` and ends without a line. Should it use the number
// once it names another file, that does no harm: accept fails at once on
// anything but a listening socket, and no other is ever opened; poll (only
// while failures are counted) returns by the time their line is due. The
// failures of accept and of thread starts that are still counted go out
// here, on the thread that goes on to end the process, so that they are
// written before it ends.
void stopListening(RunningServer& server) {
  server.stopping = true;
  ::shutdown(server.listener, SHUT_RDWR);
  ::close(server.listener);
  server.acceptFailures.finish(std::chrono::steady_clock::now());
  server.pool.finishFailureLine();
}

// Opens the listening socket on 0.0.0.0:port, or raises the failure.
int listenOn(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw SystemFailure("", operation::openSocket, errno);
  auto failWith = [fd](const char* operation) {
    const int error = errno;
    ::close(fd);
    throw SystemFailure("", operation, error);
  };
  const int on = 1;
  if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) failWith(operation::setSocketOption);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) failWith(operation::bind);
  if (::listen(fd, kBacklog) != 0) failWith(operation::listen);
  return fd;
}

}  // namespace

}  // namespace http

void raiseOpenFileLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
}

void runServer(std::uint16_t port, const Handler& handler, const ServerLimits& limits,
               const StopSignal* interruptSignal, std::function<void()> descriptorFreed) {
  std::signal(SIGPIPE, SIG_IGN);
  raiseOpenFileLimit();

  const int listener = http::listenOn(port);
  http::presizeDescriptorTable(listener);
  http::RunningServer* server;
  try {
    // Deliberately never freed, see RunningServer.
    server = new http::RunningServer(handler, limits, std::move(descriptorFreed));
  } catch (...) {
    ::close(listener);
    throw;
  }
  server->listener = listener;
  std::thread([server] { http::acceptLoop(*server); }).detach();

  if (interruptSignal == nullptr) {
    server->stopSignal.wait();
  } else {
    StopSignal::waitEither(server->stopSignal, *interruptSignal);
  }
  // Decided before the accept thread, ending, can trigger the stop as well.
  const bool interrupted = !server->stopSignal.isTriggered();
  http::stopListening(*server);
  if (interrupted) throw Failure(operation::userInterrupt);
}

}  // namespace kolmar
