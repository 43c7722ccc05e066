// TCP on the loopback interface (127.0.0.1): free ports, a client connection
// for fine control, and one request that may go unanswered.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "support/Wait.h"

namespace testsupport {

// A free TCP port on the loopback interface (free when asked, not reserved).
std::uint16_t freeLoopbackPort();

// Whether something accepts a connection on the loopback port now; never
// fails the test.
bool acceptsConnections(std::uint16_t port);

// Connects to the loopback port, sends `bytes` and returns everything that
// comes back until the connection closes. When the connection cannot be made
// or breaks, or `timeout` passes, it returns what came so far and never fails
// the test: for clients that run on while the server may go away.
std::string tryRequest(std::uint16_t port, std::string_view bytes, milliseconds timeout = kDefaultWait);

// One TCP connection to 127.0.0.1.
class Client {
 public:
  explicit Client(std::uint16_t port);  // connects; fails the test if it cannot
  ~Client();
  Client(Client&& other) noexcept;
  Client& operator=(Client&&) = delete;
  Client(const Client&) = delete;

  bool connected() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // Sends all bytes; false when the connection refused them.
  bool send(std::string_view bytes);
  // No more bytes from this side (the server sees the end of input).
  void shutdownWrite();
  // Everything the server sends until it closes the connection.
  std::string readAll(milliseconds timeout = kDefaultWait);
  // Whether the server has closed the connection (reads and drops what is
  // there), waiting at most `timeout`.
  bool waitClosed(milliseconds timeout = kDefaultWait);
  // Closes with a TCP reset instead of an orderly close.
  void reset();
  void close();

 private:
  int fd_ = -1;
};

// A blocking connect to 127.0.0.1:port; the descriptor, or -1 with errno set
// when it fails.
int connectToLoopback(std::uint16_t port);

}  // namespace testsupport
