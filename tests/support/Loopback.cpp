/*
 * Tests use these helpers to speak TCP over loopback. connectToLoopback opens the blocking IPv4
 * connection that the other calls build on. sendAll and readUntilClosed move the bytes and retry
 * when a call is interrupted by a signal. tryRequest stays silent when something fails, while the
 * Client constructor and readAll report through gtest. A Client owns its descriptor, and close
 * sets it to -1, so a later close or the destructor does nothing more.
 */
#include "support/Loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace testsupport {

namespace {

using Clock = std::chrono::steady_clock;

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// Sends all of `bytes`; false when the connection refused them.
bool sendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL makes a peer that has gone away return an error instead of raising SIGPIPE,
    // which would end the test process.
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A partial send leaves the rest for the next round. For example, sending 10 of 25 bytes
    // leaves 15 still in `bytes`.
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

enum class ReadEnd { Closed, TimedOut };

// Appends what arrives to `received` until the peer closes (or resets) the
// connection or the deadline passes.
ReadEnd readUntilClosed(int fd, Clock::time_point deadline, std::string& received) {
  char buffer[16 * 1024];
  for (;;) {
    pollfd wanted{fd, POLLIN, 0};
    // The time left is worked out again on each round, so every poll shares one deadline and a
    // trickle of data cannot stretch the wait.
    const int ready = ::poll(&wanted, 1, millisecondsLeft(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return ReadEnd::TimedOut;
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    // Zero bytes means the peer closed in order. A reset shows up as a failed recv and also counts
    // as Closed.
    if (got <= 0) return ReadEnd::Closed;
    received.append(buffer, static_cast<std::size_t>(got));
  }
}

}  // namespace

int connectToLoopback(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const sockaddr_in address = loopback(port);
  int result;
  do {
    result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    // The errno is saved because close may overwrite it, and callers read errno after getting -1.
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

std::uint16_t freeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = loopback(0);
  socklen_t length = sizeof address;
  // Binding port 0 lets the kernel choose a free port, and getsockname reads which one it chose.
  // The socket is then closed, so nothing holds the port afterwards.
  if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ADD_FAILURE() << "no free loopback port: " << std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return 0;
  }
  ::close(fd);
  return ntohs(address.sin_port);
}

bool acceptsConnections(std::uint16_t port) {
  const int fd = connectToLoopback(port);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

std::string tryRequest(std::uint16_t port, std::string_view bytes, milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  std::string received;
  const int fd = connectToLoopback(port);
  if (fd < 0) return received;
  // When the send fails, nothing is read and the result stays empty.
  if (sendAll(fd, bytes)) readUntilClosed(fd, deadline, received);
  ::close(fd);
  return received;
}

// ---------------------------------------------------------------------------
// Client

Client::Client(std::uint16_t port) : fd_(connectToLoopback(port)) {
  if (fd_ < 0) ADD_FAILURE() << "cannot connect to port " << port << ": " << std::strerror(errno);
}

Client::~Client() { close(); }

Client::Client(Client&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

bool Client::send(std::string_view bytes) { return sendAll(fd_, bytes); }

void Client::shutdownWrite() { ::shutdown(fd_, SHUT_WR); }

std::string Client::readAll(milliseconds timeout) {
  std::string received;
  if (readUntilClosed(fd_, Clock::now() + timeout, received) == ReadEnd::TimedOut) {
    ADD_FAILURE() << "the server did not close the connection in time; received so far: " << received;
  }
  return received;
}

bool Client::waitClosed(milliseconds timeout) {
  std::string dropped;
  return readUntilClosed(fd_, Clock::now() + timeout, dropped) == ReadEnd::Closed;
}

void Client::reset() {
  if (fd_ < 0) return;
  // Turning linger on with a zero timeout makes close drop any unsent data and send a reset.
  const linger abortive{1, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
  close();
}

void Client::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace testsupport
