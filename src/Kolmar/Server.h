// The game server: its state, the request dispatcher and its commands.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Kolmar/HTTPServer.h"

namespace kolmar {

// Builds the server's state (reading the board file from "mapy" when one is
// named) and returns its request handler. `programName` is the last
// "/"-separated component of the name the program was started as; "novy"
// starts "./" + programName. Raises a Failure for a board file that cannot be
// read or holds no valid board.
Handler makeServer(std::uint16_t port, const std::optional<std::string>& boardFile, std::int32_t timeout,
                   std::int32_t seed, const std::string& programName);

// Sets the process's allocator to keep page-sized buffers for reuse instead
// of giving them back to the system after every request. Called once at
// start, before any thread is started.
void keepPageBuffers();

}  // namespace kolmar
