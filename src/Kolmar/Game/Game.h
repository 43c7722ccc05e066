// The life of one game: its records, the rounds, the judging of an answer,
// and its log file in "logy".
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "Kolmar/Game/Board.h"
#include "Kolmar/Game/Moves.h"
#include "Kolmar/Game/Offers.h"

namespace kolmar {

inline constexpr std::string_view logDirectory = "logy";

struct Round {
  std::string offer;                  // nine move characters, sorted
  std::int64_t offeredAt = 0;         // whole milliseconds since the Unix epoch
  Board board;                        // the position at the start of the round
  std::optional<std::string> answer;  // the moves as judged, once answered
};

// The rounds of a game, newest first, as an immutable shared list: adding a
// round or recording an answer makes a new head that shares the older rounds,
// so copying a Game costs the same however long it has run.
struct RoundNode;
using Rounds = std::shared_ptr<const RoundNode>;
struct RoundNode {
  Round round;
  Rounds older;
  std::size_t count = 1;  // rounds in the list that starts here
  RoundNode(Round r, Rounds o);
  ~RoundNode();  // releases long chains without deep recursion
};
Rounds pushRound(Round round, Rounds older);
std::size_t roundCount(const Rounds& rounds);
// The rounds oldest first (pointers into the list, valid while it lives).
std::vector<const Round*> oldestFirst(const Rounds& rounds);

// A game's open log file, shared by the values of one game. It stays open
// from the game's start to its end, so that a round never needs a new
// descriptor: rounds played while the process has none free still reach the
// log. It is closed by the end of the game, by a failed write, or when the
// last value that refers to it goes (a running game dropped by a reset).
class LogFile {
 public:
  // Takes over `fd`, open for appending to `path`.
  LogFile(std::string path, int fd);
  ~LogFile() { close(); }
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  const std::string& path() const { return path_; }
  // Writes the bytes with one write; false unless all of them were written.
  bool append(std::string_view bytes);
  // Closes the file; a failure of the close is ignored. Later appends fail.
  void close();

  // Log files open in the process now.
  static std::size_t openCount();
  // The most log files that may be open at once: half of the process's
  // limit on open descriptors (its soft limit), so that running games, which
  // live until a reset, can never take the descriptors that connections
  // need (without them not even the reset that frees them is accepted).
  static std::size_t openLimit();

 private:
  const std::string path_;
  std::atomic<int> fd_;
};

struct Game {
  std::variant<Board, std::string> state;  // the current board, or the final message
  Rounds rounds;                           // newest first; never empty once created
  std::int32_t timeout = 0;                // seconds per answer; 0 or less: no limit
  Generator gen{1, 1};
  std::shared_ptr<LogFile> log;            // the open log file while the game logs
};

bool isRunning(const Game& game);

// Microseconds since the Unix epoch. Tests pass a clock they can set.
using Clock = std::function<std::int64_t()>;
std::int64_t systemClock();
// Whole milliseconds, rounded down.
std::int64_t toMillis(std::int64_t micros);
// "logy/HH-MM-SS[.fraction].txt" for a reading, in the local time zone.
std::string logPathFor(std::int64_t micros);

Game newGame(const Board& board, std::int32_t seed, std::int32_t timeout, const Clock& clock = systemClock);
Game playRound(Game game, std::string_view moves, const Clock& clock = systemClock);
Game genNextRound(Game game, std::int64_t offeredAt);
Game endGame(Game game, const std::string& message);
Game appendLog(Game game, std::string_view text);
// An answer as the log writes it, so that whatever it holds stays one field
// of one line: each control character (U+0000 to U+001F and U+007F) becomes
// a backslash, "x" and two upper-case hex digits (LF: \x0A), a backslash
// becomes two backslashes, and every other character stays as it is.
std::string logField(std::string_view answer);
Rounds store(const Rounds& rounds, std::string moves);
std::int64_t timeOf(const Rounds& rounds, std::int64_t nowMs);

}  // namespace kolmar
