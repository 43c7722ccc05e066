// The life of one game: creating it with its log file, playing a round
// (record, log, judge), offering the next round and ending the game.

#include "Kolmar/Game/Game.h"

#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <stdexcept>
#include <utility>
#include <vector>

#include "Kolmar/Util.h"

namespace kolmar {

// ---------------------------------------------------------------------------
// The list of rounds.

RoundNode::RoundNode(Round r, Rounds o)
    : round(std::move(r)), older(std::move(o)), count(older ? older->count + 1 : 1) {}

// Dropping the head of a long game would otherwise release the list one
// nested destructor per round, and a game of a million rounds overflows the
// small stack of a connection thread. So the chain is unlinked here in a loop:
// each older node that nobody else holds gives up its own `older` before it
// is released, and its destructor then has nothing left to recurse into.
RoundNode::~RoundNode() {
  Rounds next = std::move(older);
  while (next && next.use_count() == 1) {
    // Every node is created non-const by pushRound, so taking its link out
    // is allowed; nobody else can see it, as this is the only reference.
    Rounds after = std::move(const_cast<RoundNode&>(*next).older);
    next = std::move(after);
  }
}

Rounds pushRound(Round round, Rounds older) {
  return std::make_shared<RoundNode>(std::move(round), std::move(older));
}

std::size_t roundCount(const Rounds& rounds) { return rounds ? rounds->count : 0; }

std::vector<const Round*> oldestFirst(const Rounds& rounds) {
  std::vector<const Round*> list;
  list.reserve(roundCount(rounds));
  for (const RoundNode* node = rounds.get(); node != nullptr; node = node->older.get()) {
    list.push_back(&node->round);
  }
  std::reverse(list.begin(), list.end());
  return list;
}

bool isRunning(const Game& game) { return std::holds_alternative<Board>(game.state); }

// ---------------------------------------------------------------------------
// The clock.

std::int64_t systemClock() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

namespace {

// Division rounding towards minus infinity, so that readings before the epoch
// fall into the right millisecond and second.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if (a % b != 0 && ((a < 0) != (b < 0))) --q;
  return q;
}

std::string twoDigits(int value) {
  return std::string{static_cast<char>('0' + value / 10), static_cast<char>('0' + value % 10)};
}

}  // namespace

std::int64_t toMillis(std::int64_t micros) { return floorDiv(micros, 1000); }

std::string logPathFor(std::int64_t micros) {
  const std::int64_t seconds = floorDiv(micros, 1000000);
  const std::int64_t fraction = micros - seconds * 1000000;  // 0..999999
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm local{};
  if (::localtime_r(&t, &local) == nullptr) {
    throw Failure("logPathFor: no local time for " + std::to_string(micros));
  }
  std::string path(logDirectory);
  path += '/';
  path += twoDigits(local.tm_hour);
  path += '-';
  path += twoDigits(local.tm_min);
  path += '-';
  path += twoDigits(local.tm_sec);
  if (fraction != 0) {
    std::string digits = std::to_string(fraction);
    digits.insert(0, 6 - digits.size(), '0');
    digits.erase(digits.find_last_not_of('0') + 1);
    path += '.';
    path += digits;
  }
  path += ".txt";
  return path;
}

// ---------------------------------------------------------------------------
// Writing to the log.

// Every piece goes to the file with one write of its own, at once (together
// with any text kept while no descriptor was free); there is no buffer in
// between. Any other failure ends the game's logging for good, silently; the
// game itself goes on.
Game appendLog(Game game, std::string_view text) {
  retryPendingLogs();
  if (!game.log) return game;
  bool ok = false;
  try {
    ok = game.log->append(encodeForLocale(text));
  } catch (const Failure&) {
    ok = false;  // a character the locale cannot write
  }
  if (!ok) {
    game.log->close();
    game.log.reset();
  }
  return game;
}

namespace {

// Appends a backslash, `letter` and the code point in `digits` upper-case hex
// digits: "\x0A", "\u0085".
void appendEscape(std::string& out, char letter, char32_t c, int digits) {
  static constexpr char hexDigits[] = "0123456789ABCDEF";
  out += '\\';
  out += letter;
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += hexDigits[(c >> shift) & 0xF];
}

}  // namespace

// Only well-formed characters are escaped as code points; a byte that is not
// part of one (which a decoded request never holds) is written as it is.
std::string logField(std::string_view answer) {
  std::string field;
  field.reserve(answer.size());
  std::size_t pos = 0;
  while (pos < answer.size()) {
    const std::size_t start = pos;
    const char32_t c = nextCodePoint(answer, pos);
    const std::size_t length = pos - start;
    if (c < 0x20 || c == 0x7F) {
      appendEscape(field, 'x', c, 2);
    } else if (c == U'\\') {
      field += "\\\\";
    } else if ((length == 2 && c >= 0x80 && c <= 0x9F) || (length == 3 && (c == 0x2028 || c == 0x2029))) {
      appendEscape(field, 'u', c, 4);
    } else {
      field.append(answer, start, length);
    }
  }
  return field;
}

// ---------------------------------------------------------------------------
// The life cycle.

Game endGame(Game game, const std::string& message) {
  game = appendLog(std::move(game), message + "\n");
  game.state = message;
  if (game.log) game.log->close();
  game.log.reset();
  return game;
}

Game offerNextRound(Game game, std::int64_t offeredAt) {
  if (!isRunning(game)) throw std::logic_error("offerNextRound: the game is over");
  auto [offer, next] = drawOffer(game.generator);
  game = appendLog(std::move(game), offer);
  Board board = std::get<Board>(game.state);
  game.rounds = pushRound(Round{std::move(offer), offeredAt, std::move(board), std::nullopt},
                          std::move(game.rounds));
  game.generator = next;
  return game;
}

Game newGame(const Board& board, std::int32_t seed, std::int32_t timeout, const Clock& clock) {
  ::mkdir(std::string(logDirectory).c_str(), 0777);  // failures (it exists, say) are ignored

  // The time zone is loaded afresh for every game (localtime_r need not
  // notice a changed TZ on its own), so the file is named in the zone in
  // effect when the game starts. The clock reading taken with it is not used;
  // the file is named from the next reading, and the first offer is timed by
  // a third, taken once the header is written.
  clock();
  ::tzset();
  std::shared_ptr<LogFile> log;
  try {
    log = LogFile::create(logPathFor(clock()));
  } catch (const Failure&) {
    log.reset();  // a reading without a local time: no log
  }

  Game game;
  game.state = board;
  game.timeout = timeout;
  game.generator = seedGenerator(seed);
  game.log = std::move(log);

  std::string header = showBoard(board);
  header += "\nTimeout: " + std::to_string(timeout) + ", seed: " + std::to_string(seed) + "\n";
  game = appendLog(std::move(game), header);

  const std::int64_t offeredAt = toMillis(clock());
  return offerNextRound(std::move(game), offeredAt);
}

Rounds recordAnswer(const Rounds& rounds, std::string moves) {
  if (!rounds) throw std::logic_error("recordAnswer: the game has no rounds");
  Round answered = rounds->round;
  answered.answer = std::move(moves);
  return pushRound(std::move(answered), rounds->older);
}

std::int64_t millisSinceOffer(const Rounds& rounds, std::int64_t nowMs) {
  if (!rounds) throw std::logic_error("millisSinceOffer: the game has no rounds");
  return nowMs - rounds->round.offeredAt;
}

Game playRound(Game game, std::string_view moves, const Clock& clock) {
  if (!isRunning(game)) return game;

  // One reading serves the log line, the time limit and the next round.
  const std::int64_t nowMs = toMillis(clock());
  const std::int64_t elapsed = millisSinceOffer(game.rounds, nowMs);
  const Rounds current = game.rounds;  // keeps the round being answered alive
  const Round& round = current->round;
  const Board board = std::get<Board>(game.state);

  // Every answer is recorded and logged, with the time it took, before it is judged.
  game.rounds = recordAnswer(game.rounds, std::string(moves));
  std::string line = " -> ";
  line += logField(moves);
  line += " po " + std::to_string(elapsed) + "ms\n";
  game = appendLog(std::move(game), line);

  if (game.timeout > 0 && nowMs > round.offeredAt + 1000 * static_cast<std::int64_t>(game.timeout)) {
    const std::string message = "Chyba: Tah trval moc dlouho (" + std::to_string(elapsed) + "ms > " +
                                std::to_string(game.timeout) + "s).";
    return endGame(std::move(game), message);
  }

  // The server has upper-cased the moves; any byte that is not an offered
  // move character (a non-ASCII one included) fails to match.
  std::string sorted(moves);
  std::sort(sorted.begin(), sorted.end());
  if (!isSortedSubBag(sorted, round.offer)) {
    return endGame(std::move(game), "Chyba: Zvolene pohyby nebyly v nabidce.");
  }

  const int n = static_cast<int>(roundCount(game.rounds));
  MoveOutcome outcome = runMoves(5, 5 * n + 1, moves, board);
  if (!outcome.hasValue()) return endGame(std::move(game), outcome.message());

  game.state = std::move(outcome.value());
  return offerNextRound(std::move(game), nowMs);
}

}  // namespace kolmar
