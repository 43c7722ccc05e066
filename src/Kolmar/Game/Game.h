// The life of one game: its records, the rounds, the judging of an answer,
// and what it writes to its log file (the file itself is LogFile.h).
#pragma once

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
#include "Kolmar/Game/LogFile.h"
#include "Kolmar/Game/Moves.h"
#include "Kolmar/Game/Offers.h"

namespace kolmar {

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
// A new list with `round` as its newest, in front of `older` (shared, not copied).
Rounds pushRound(Round round, Rounds older);
// The number of rounds in the list; 0 for no list.
std::size_t roundCount(const Rounds& rounds);
// The rounds oldest first (pointers into the list, valid while it lives).
std::vector<const Round*> oldestFirst(const Rounds& rounds);

struct Game {
  std::variant<Board, std::string> state;  // the current board, or the final message
  Rounds rounds;                           // newest first; never empty once created
  std::int32_t timeout = 0;                // seconds per answer; 0 or less: no limit
  Generator generator{1, 1};               // as the newest offer left it
  std::shared_ptr<LogFile> log;            // the log file while the game logs
};

// Whether the game still has a board, not yet a final message.
bool isRunning(const Game& game);

// Microseconds since the Unix epoch. Tests pass a clock they can set.
using Clock = std::function<std::int64_t()>;
// The real-time clock, in microseconds since the Unix epoch.
std::int64_t systemClock();
// Whole milliseconds, rounded down.
std::int64_t toMillis(std::int64_t micros);
// "logy/HH-MM-SS[.fraction].txt" for a reading, in the local time zone.
std::string logPathFor(std::int64_t micros);

// A running game on `board` with its first round offered: creates "logy" and
// the game's log file (a game without one if that fails for another reason
// than a lack of descriptors), and writes the header and the first offer.
// Reads the clock three times: for the time zone, for the file's name, and
// for the first offer's time.
Game newGame(const Board& board, std::int32_t seed, std::int32_t timeout, const Clock& clock = systemClock);
// The game after the answer `moves`: recorded and logged with its time, then
// judged (time limit, offer, moves) into a final message or the next round.
// Reads the clock once, as the answer's arrival time. A finished game comes
// back unchanged, without a reading. Raises std::logic_error for no rounds.
Game playRound(Game game, std::string_view moves, const Clock& clock = systemClock);
// The game with its next offer drawn, logged and recorded as a new round at
// `offeredAt` (ms). Raises std::logic_error for a finished game.
Game offerNextRound(Game game, std::int64_t offeredAt);
// The game over with `message`: logged with a line end, the log released
// (once any text it kept is written).
Game endGame(Game game, const std::string& message);
// The game after `text` is written to its log in the locale's encoding (or
// kept for later while no descriptor is free); without its log, released, if
// the write fails. Never raises.
Game appendLog(Game game, std::string_view text);
// An answer as the log writes it, so that whatever it holds stays one field
// of one line for any reader: each control character U+0000 to U+001F and
// U+007F becomes a backslash, "x" and two upper-case hex digits (LF: \x0A);
// the C1 controls U+0080 to U+009F and the separators U+2028 and U+2029,
// which some readers take for line breaks, become a backslash, "u" and four
// (NEL: \u0085); a backslash becomes two backslashes; every other character
// stays as it is.
std::string logField(std::string_view answer);
// The rounds with `moves` recorded as the newest round's answer. Raises
// std::logic_error for no rounds.
Rounds recordAnswer(const Rounds& rounds, std::string moves);
// The milliseconds from the newest round's offer to `nowMs` (negative if the
// clock went back). Raises std::logic_error for no rounds.
std::int64_t millisSinceOffer(const Rounds& rounds, std::int64_t nowMs);

}  // namespace kolmar
