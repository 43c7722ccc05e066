// A game played round by round: offers, judging of answers, the time limit
// and the log text each step leaves behind.

#include <fcntl.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Fixture.h"

namespace kolmar::testing {
namespace {

const std::string tooFew = "Chyba: Mene nez 5 pohybu a Tobik nedorazil do cile.";
const std::string notOffered = "Chyba: Zvolene pohyby nebyly v nabidce.";

std::string headerOf(const Board& board, std::int32_t timeout, std::int32_t seed) {
  return showBoard(board) + "\nTimeout: " + std::to_string(timeout) + ", seed: " + std::to_string(seed) + "\n";
}

const std::string& newestOffer(const Game& game) { return game.rounds->round.offer; }

using GamePlay = InTempDir;

TEST_F(GamePlay, ExampleGameOffersAndLogsEachStep) {
  const Board board = builtInBoard();
  Game game = newGame(board, 42, 0, clock.fn());
  ASSERT_TRUE(isRunning(game));
  EXPECT_EQ(newestOffer(game), "1233LLRRZ");
  EXPECT_EQ(game.rounds->round.offeredAt, toMillis(clock.micros));
  std::string expectedLog = headerOf(board, 0, 42) + "1233LLRRZ";
  EXPECT_EQ(onlyLog(), expectedLog);

  struct Step {
    std::int64_t waitMs;
    std::string moves;
    std::string next;  // the next offer, or the final message
  };
  const std::vector<Step> steps = {
      {1500, "R123L", "123LLRRRZ"},
      {250, "321LR", "12333LRRZ"},
      {7, "R3", tooFew},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.moves);
    const std::int64_t offeredAt = game.rounds->round.offeredAt;
    clock.advanceMs(step.waitMs);
    game = playRound(game, step.moves, clock.fn());

    expectedLog += " -> " + step.moves + " po " + std::to_string(step.waitMs) + "ms\n" + step.next;
    if (isRunning(game)) {
      EXPECT_EQ(newestOffer(game), step.next);
      // The next round is stamped with the reading the answer arrived at.
      EXPECT_EQ(game.rounds->round.offeredAt, offeredAt + step.waitMs);
      EXPECT_EQ(std::get<Board>(game.state), game.rounds->round.board);
      EXPECT_FALSE(game.rounds->round.answer);
      EXPECT_EQ(game.rounds->older->round.answer, step.moves);
    } else {
      EXPECT_EQ(std::get<std::string>(game.state), step.next);
      EXPECT_EQ(game.rounds->round.answer, step.moves);
      EXPECT_FALSE(game.log);
      expectedLog += "\n";
    }
    EXPECT_EQ(onlyLog(), expectedLog);
  }
  EXPECT_EQ(roundCount(game.rounds), 3u);
  EXPECT_EQ(std::count(expectedLog.begin(), expectedLog.end(), '\n'), 26);
}

TEST_F(GamePlay, HeaderShowsTheGameSettingsAndTheSeedFixesTheOffers) {
  struct Case {
    std::int32_t seed;
    std::int32_t timeout;
    std::string firstOffer;
  };
  const Board board = builtInBoard();
  for (const Case& c : std::vector<Case>{{42, 0, "1233LLRRZ"},
                                         {-42, -3, "1233LLRRZ"},
                                         {0, 1, "1223LLRRZ"},
                                         {2147483647, 5, "12333LRZZ"}}) {
    SCOPED_TRACE(c.seed);
    std::filesystem::remove_all("logy");
    const Game game = newGame(board, c.seed, c.timeout, clock.fn());
    EXPECT_EQ(game.timeout, c.timeout);
    EXPECT_EQ(onlyLog(), headerOf(board, c.timeout, c.seed) + c.firstOffer);
  }
}

// The file is named after the moment the game starts, in local time; the
// first offer is timed from a moment after the header is in the file, so its
// time counts nothing of the game's setting up.
TEST_F(GamePlay, NewGameNamesTheFileByItsStartAndTimesTheOfferAfterTheHeader) {
  ScopedTimeZone utc("UTC");
  const std::int64_t day = 1'699'920'000;  // a midnight, UTC
  const std::int64_t start = (day + 14 * 3600 + 5 * 60 + 9) * 1'000'000 + 32'100;
  const std::int64_t headerWritten = (day + 14 * 3600 + 5 * 60 + 10) * 1'000'000 + 500'999;
  // The clock moves on once the file holds the header.
  const Clock clockOfTheLog = [&] {
    const std::vector<std::string> names = logNames();
    const bool hasHeader = !names.empty() && readFile(std::filesystem::path("logy") / names.front()).size() > 0;
    return hasHeader ? headerWritten : start;
  };
  const Game game = newGame(builtInBoard(), 42, 0, clockOfTheLog);
  ASSERT_TRUE(game.log);
  EXPECT_EQ(game.log->path(), "logy/14-05-09.0321.txt");
  EXPECT_EQ(logNames(), std::vector<std::string>{"14-05-09.0321.txt"});
  EXPECT_EQ(game.rounds->round.offeredAt, headerWritten / 1000);
}

// An answer is timed by the moment it arrives, and that one moment serves
// everything: the time in its log line, the time-limit judgment, and the
// offer of the next round, from which the history table shows the same time.
// The clock here moves on by a millisecond at every reading after the
// answer's arrival, so a judgment or a stamp from any later reading would
// show as a different number or a verdict of "too late".
TEST_F(GamePlay, AnAnswerIsTimedJudgedAndFollowedAtTheMomentItArrives) {
  std::int64_t now = 1'700'000'000'000'000;
  const Clock ticking = [&now] {
    const std::int64_t reading = now;
    now += 1000;
    return reading;
  };
  Game game = newGame(builtInBoard(), 42, 5, ticking);
  const std::int64_t firstOffer = game.rounds->round.offeredAt;

  // Arrives exactly at the limit: in time.
  now = (firstOffer + 5000) * 1000;
  game = playRound(game, "R123L", ticking);
  ASSERT_TRUE(isRunning(game));
  const std::int64_t secondOffer = game.rounds->round.offeredAt;
  EXPECT_EQ(secondOffer, firstOffer + 5000);
  EXPECT_TRUE(onlyLog().ends_with("1233LLRRZ -> R123L po 5000ms\n123LLRRRZ")) << onlyLog();

  // Arrives a millisecond past the limit: too late, by that arrival.
  now = (secondOffer + 5001) * 1000;
  game = playRound(game, "321LR", ticking);
  ASSERT_FALSE(isRunning(game));
  EXPECT_EQ(std::get<std::string>(game.state), "Chyba: Tah trval moc dlouho (5001ms > 5s).");
  EXPECT_TRUE(onlyLog().ends_with("123LLRRRZ -> 321LR po 5001ms\nChyba: Tah trval moc dlouho (5001ms > 5s).\n"))
      << onlyLog();
}

// The answer to the first offer (1233LLRRZ, seed 42) and what becomes of it.
struct AnswerCase {
  const char* name;
  std::int32_t timeout;
  std::int64_t waitMs;
  std::string moves;
  std::optional<std::string> message;  // nothing: the game goes on
};

TEST_F(GamePlay, AnswersAreLoggedThenJudgedInOrder) {
  const std::vector<AnswerCase> cases = {
      // The time limit, strict, in 64 bits; no limit for 0 or less.
      {"exactly at the limit", 5, 5000, "R123L", std::nullopt},
      {"one ms late", 5, 5001, "R123L", "Chyba: Tah trval moc dlouho (5001ms > 5s)."},
      {"late and not offered", 5, 6000, "RRRRR", "Chyba: Tah trval moc dlouho (6000ms > 5s)."},
      {"largest limit, in time", 2147483647, 2147483647000, "R123L", std::nullopt},
      {"largest limit, late", 2147483647, 2147483647001, "R123L",
       "Chyba: Tah trval moc dlouho (2147483647001ms > 2147483647s)."},
      {"no limit", 0, 100'000'000, "R123L", std::nullopt},
      {"negative limit", -1, 100'000'000, "R123L", std::nullopt},
      {"clock went back", 5, -3000, "R123L", std::nullopt},
      // The offer check.
      {"empty", 0, 0, "", tooFew},
      {"all nine in another order", 0, 0, "RRLL3321Z", "Chyba: Vice nez 5 pohybu."},
      {"more than nine", 0, 0, "1233LLRRZZ", notOffered},
      {"1 twice, offered once", 0, 0, "R1L1", notOffered},
      {"R three times, offered twice", 0, 0, "RRR", notOffered},
      {"outside 123ZLR", 0, 0, "R12X3", notOffered},
      {"lower case", 0, 0, "r123l", notOffered},
      {"non-ASCII", 0, 0, "R123\xC5\x98", notOffered},
      // Offered moves are played in the order given.
      {"leaves the board", 0, 0, "L123R", "Chyba: Tobik vyjel mimo hraci plochu."},
      {"six moves", 0, 0, "R123LZ", "Chyba: Vice nez 5 pohybu."},
  };
  const Board board = builtInBoard();
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all("logy");
    Game game = newGame(board, 42, c.timeout, clock.fn());
    clock.advanceMs(c.waitMs);
    game = playRound(game, c.moves, clock.fn());

    const std::string answered = headerOf(board, c.timeout, 42) + "1233LLRRZ -> " + c.moves + " po " +
                                 std::to_string(c.waitMs) + "ms\n";
    if (c.message) {
      ASSERT_FALSE(isRunning(game));
      EXPECT_EQ(std::get<std::string>(game.state), *c.message);
      EXPECT_EQ(roundCount(game.rounds), 1u);
      EXPECT_EQ(game.rounds->round.answer, c.moves);
      EXPECT_EQ(onlyLog(), answered + *c.message + "\n");
    } else {
      ASSERT_TRUE(isRunning(game));
      EXPECT_EQ(roundCount(game.rounds), 2u);
      EXPECT_EQ(game.rounds->round.offeredAt, game.rounds->older->round.offeredAt + c.waitMs);
      EXPECT_EQ(onlyLog(), answered + "123LLRRRZ");
    }
  }
}

// Whatever an answer holds, its log line stays one line for any reader:
// control characters (C1 ones included), the line and paragraph separators
// and backslashes are written escaped, while the stored answer is the one
// received.
TEST_F(GamePlay, AnswerStaysOneFieldOfOneLogLine) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"R3", "R3"},  // valid moves as they came
      {"R\\n1", "R\\\\n1"},  // a backslash, doubled
      {std::string("A\0B", 3), "A\\x00B"},
      {"\x01\t\n\r\x1B\x1F \x7F", "\\x01\\x09\\x0A\\x0D\\x1B\\x1F \\x7F"},
      {"\\x0A", "\\\\x0A"},  // a literal backslash-x stays apart from an escaped LF
      {"\xC5\x98~ \xC2\x85", "\xC5\x98~ \\u0085"},  // other characters stay; NEL does not
      {"\xC2\x80\xC2\x9B\xC2\x9F\xC2\xA0", "\\u0080\\u009B\\u009F\xC2\xA0"},  // C1 edges, CSI; U+00A0 stays
      {"a\xE2\x80\xA8" "b\xE2\x80\xA9" "c\xE2\x80\xAA", "a\\u2028b\\u2029c\xE2\x80\xAA"},  // U+202A stays
      {"\\u0085", "\\\\u0085"},  // a literal backslash-u stays apart from an escaped NEL
      {"\x85", "\x85"},  // a lone byte is no character: as it came
  };
  const Board board = builtInBoard();
  for (const auto& [moves, logged] : cases) {
    SCOPED_TRACE(logged);
    std::filesystem::remove_all("logy");
    Game game = newGame(board, 42, 0, clock.fn());
    game = playRound(game, moves, clock.fn());
    EXPECT_EQ(game.rounds->round.answer, moves);
    const std::string log = onlyLog();
    const std::string expectedEnd = "1233LLRRZ -> " + logged + " po 0ms\n" +
                                    std::get<std::string>(game.state) + "\n";
    EXPECT_EQ(log, headerOf(board, 0, 42) + expectedEnd);
  }
}

TEST_F(GamePlay, WinCountsFiveMovesPerEarlierRound) {
  // Treasure right next to the robot: "1" in round 1 wins with the first move.
  Game quick = newGame(parsedBoard(openField({{1, 2, '$'}}), "1 1 R"), 42, 0, clock.fn());
  quick = playRound(quick, "1", clock.fn());
  EXPECT_EQ(std::get<std::string>(quick.state), "Vyhrali jste za 1 pohybu.");

  // Round 1 ends one column back; the third move of round 2 reaches the treasure.
  std::filesystem::remove_all("logy");
  Game game = newGame(parsedBoard(openField({{10, 12, '$'}}), "10 10 R"), 42, 0, clock.fn());
  game = playRound(game, "LLRRZ", clock.fn());
  ASSERT_TRUE(isRunning(game));
  EXPECT_EQ(std::get<Board>(game.state).x, 9);
  game = playRound(game, "LR3", clock.fn());
  EXPECT_EQ(std::get<std::string>(game.state), "Vyhrali jste za 8 pohybu.");
  const std::string log = onlyLog();
  EXPECT_TRUE(log.ends_with("123LLRRRZ -> LR3 po 0ms\nVyhrali jste za 8 pohybu.\n")) << log;
}

TEST_F(GamePlay, FinishedGameIsLeftAlone) {
  Game game = newGame(builtInBoard(), 42, 0, clock.fn());
  game = playRound(game, "", clock.fn());
  ASSERT_FALSE(isRunning(game));
  const std::string log = onlyLog();
  const Rounds rounds = game.rounds;

  // Even a finished game that still held its file open must not write to it.
  const std::string path = "logy/" + logNames().at(0);
  game.log = std::make_shared<LogFile>(path, ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
  const Game after = playRound(game, "R123L", clock.fn());
  EXPECT_EQ(std::get<std::string>(after.state), tooFew);
  EXPECT_EQ(after.rounds, rounds);
  EXPECT_EQ(onlyLog(), log);
}

TEST_F(GamePlay, InternalFailuresOnBrokenInvariants) {
  Game game = newGame(builtInBoard(), 42, 0, clock.fn());
  const Game over = endGame(game, "Konec.");
  EXPECT_EQ(std::get<std::string>(over.state), "Konec.");
  EXPECT_FALSE(over.log);
  EXPECT_THROW(offerNextRound(over, 0), std::logic_error);
  EXPECT_THROW(recordAnswer(nullptr, "R123L"), std::logic_error);
  EXPECT_THROW(millisSinceOffer(nullptr, 0), std::logic_error);
  Game empty = game;
  empty.rounds = nullptr;
  EXPECT_THROW(playRound(empty, "R123L", clock.fn()), std::logic_error);
}

}  // namespace
}  // namespace kolmar::testing
