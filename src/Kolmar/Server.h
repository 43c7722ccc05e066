// The game server: its state, the request dispatcher and its commands.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "Kolmar/HTTPServer.h"

namespace kolmar {

// What the program runs of a game server: its request handler, and the two
// calls by which log text kept for want of a descriptor reaches the disk.
struct BuiltServer {
  // Answers each request (runServer's handler).
  Handler handler;
  // Called after each connection the HTTP server closes (runServer's
  // descriptorFreed): the descriptor given back may serve the kept log
  // text. Raises nothing.
  std::function<void()> connectionClosed;
  // Called once at the end of the process, whether the run ended or failed:
  // writes the kept log text, waiting at most about a second, and reports
  // what is still unwritten then as one line on standard error,
  // "<program>: logy: text lost from N log files: <cause>" (a descriptor
  // shortage, a write still under way, or both). Where no thread can be
  // started then, the writing runs on the calling thread, and a write that
  // blocks (a FIFO nobody reads, a hung disk) holds it without bound. Raises
  // nothing.
  std::function<void()> beforeExit;
};

// Builds the server's state (reading the board file from "mapy" when one is
// named), its request handler and the calls around it. `programName` is the
// last "/"-separated component of the name the program was started as;
// "novy" starts "./" + programName. Raises a Failure for a board file that
// cannot be read or holds no valid board.
BuiltServer makeServer(std::uint16_t port, const std::optional<std::string>& boardFile, std::int32_t timeout,
                       std::int32_t seed, const std::string& programName);

// Sets the process's allocator to keep page-sized buffers for reuse instead
// of giving them back to the system after every request. Called once at
// start, before any thread is started.
void keepPageBuffers();

}  // namespace kolmar
