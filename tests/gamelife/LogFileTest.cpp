// The log files: where they go, that an existing file survives, that a
// running game holds its file open, and that a log which cannot be written
// never changes the game.

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <fstream>
#include <string>
#include <vector>

#include "Fixture.h"
#include "support/Descriptors.h"

namespace kolmar::testing {
namespace {

// What the players see of a game: each offer, and how it ended.
struct Seen {
  std::vector<std::string> offers;
  std::string end;
  friend bool operator==(const Seen&, const Seen&) = default;
};

Seen seenOf(const Game& game) {
  Seen seen;
  for (const Round* round : oldestFirst(game.rounds)) seen.offers.push_back(round->offer);
  seen.end = isRunning(game) ? "running" : std::get<std::string>(game.state);
  return seen;
}

const std::vector<std::string> exampleAnswers = {"R123L", "321LR", "R3"};
const Seen exampleSeen = {{"1233LLRRZ", "123LLRRRZ", "12333LRRZ"},
                          "Chyba: Mene nez 5 pohybu a Tobik nedorazil do cile."};

using LogFile = InTempDir;

TEST_F(LogFile, FolderThatCannotBeCreatedLeavesTheGameUnchanged) {
  std::ofstream("logy") << "not a folder";
  Game game = newGame(builtInBoard(), 42, 0, clock.fn());
  EXPECT_FALSE(game.log);
  for (const std::string& moves : exampleAnswers) game = playRound(game, moves, clock.fn());
  EXPECT_EQ(seenOf(game), exampleSeen);
  EXPECT_EQ(readFile("logy"), "not a folder");
}

TEST_F(LogFile, TakenNamesGetANumberAndKeepTheirContent) {
  ScopedTimeZone utc("UTC");
  clock.micros = (1'699'920'000 + 9 * 3600) * std::int64_t{1'000'000} + 500'000;  // 09:00:00.5
  std::filesystem::create_directory("logy");
  std::ofstream("logy/09-00-00.5.txt") << "an older game\n";

  const Board board = builtInBoard();
  const Game second = newGame(board, 1, 0, clock.fn());
  const Game third = newGame(board, 2, 0, clock.fn());
  ASSERT_TRUE(second.log && third.log);
  EXPECT_EQ(second.log->path(), "logy/09-00-00.5-2.txt");
  EXPECT_EQ(third.log->path(), "logy/09-00-00.5-3.txt");
  EXPECT_EQ(logNames(), (std::vector<std::string>{"09-00-00.5-2.txt", "09-00-00.5-3.txt", "09-00-00.5.txt"}));
  EXPECT_EQ(readFile("logy/09-00-00.5.txt"), "an older game\n");
  EXPECT_NE(readFile("logy/09-00-00.5-2.txt").find("seed: 1\n"), std::string::npos);
  EXPECT_NE(readFile("logy/09-00-00.5-3.txt").find("seed: 2\n"), std::string::npos);
}

TEST_F(LogFile, FailedWriteStopsTheLoggingButNotTheGame) {
  Game game = newGame(builtInBoard(), 42, 0, clock.fn());
  game = playRound(game, exampleAnswers[0], clock.fn());
  ASSERT_TRUE(game.log);
  const std::string path = game.log->path();
  const std::string logged = readFile(path);

  // The disk is full from here on: the next write fails.
  const auto full = std::make_shared<kolmar::LogFile>("/dev/full", ::open("/dev/full", O_WRONLY | O_CLOEXEC));
  game.log = full;
  game = playRound(game, exampleAnswers[1], clock.fn());
  EXPECT_FALSE(game.log);
  EXPECT_FALSE(full->append("x"));  // the failed file was closed, not just forgotten
  game = playRound(game, exampleAnswers[2], clock.fn());
  EXPECT_EQ(seenOf(game), exampleSeen);
  EXPECT_EQ(readFile(path), logged);
}

TEST_F(LogFile, FileDeletedInTheMiddleIsNotMadeAgain) {
  Game game = newGame(builtInBoard(), 42, 0, clock.fn());
  game = playRound(game, exampleAnswers[0], clock.fn());
  ASSERT_TRUE(game.log);
  const std::string path = game.log->path();
  std::filesystem::remove(path);
  for (std::size_t i = 1; i < exampleAnswers.size(); ++i) game = playRound(game, exampleAnswers[i], clock.fn());
  EXPECT_EQ(seenOf(game), exampleSeen);
  EXPECT_FALSE(std::filesystem::exists(path));
}

// A running game holds its file open, so a round needs no descriptor of its
// own; the end of the game, or dropping a running game, closes it.
TEST_F(LogFile, EveryPieceReachesTheFileAtOnceAndOnlyARunningGameHoldsItsFile) {
  auto openDescriptors = [] { return testsupport::openDescriptors(::getpid()).size(); };
  const auto before = openDescriptors();
  Game game = newGame(builtInBoard(), 42, 0, clock.fn());
  EXPECT_EQ(openDescriptors(), before + 1);
  const std::string header = onlyLog();
  game = playRound(game, "R123L", clock.fn());
  EXPECT_EQ(openDescriptors(), before + 1);
  EXPECT_EQ(onlyLog(), header + " -> R123L po 0ms\n123LLRRRZ");
  const Game over = playRound(game, "R3", clock.fn());
  EXPECT_EQ(openDescriptors(), before);
  EXPECT_TRUE(onlyLog().ends_with("\nChyba: Mene nez 5 pohybu a Tobik nedorazil do cile.\n"));

  std::filesystem::remove_all("logy");
  game = newGame(builtInBoard(), 42, 0, clock.fn());
  EXPECT_EQ(openDescriptors(), before + 1);
  game = Game{};  // dropped while running, as a reset drops it
  EXPECT_EQ(openDescriptors(), before);
}

// Running games hold at most half of the descriptors the process may have:
// a game started beyond that runs without a log, and one ending makes room.
TEST_F(LogFile, RunningGamesHoldAtMostHalfTheDescriptors) {
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  ASSERT_GE(saved.rlim_max, 64u);
  rlimit lowered = saved;
  lowered.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);

  std::vector<Game> games;
  for (int i = 0; i < 40; ++i) games.push_back(newGame(builtInBoard(), 42, 0, clock.fn()));
  const auto logged = std::count_if(games.begin(), games.end(), [](const Game& g) { return g.log != nullptr; });
  EXPECT_EQ(logged, 32);
  EXPECT_EQ(games.back().log, nullptr);
  EXPECT_TRUE(isRunning(games.back()));

  games.front() = playRound(games.front(), "R3", clock.fn());  // ends, closing its file
  EXPECT_NE(newGame(builtInBoard(), 42, 0, clock.fn()).log, nullptr);

  games.clear();
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
}

}  // namespace
}  // namespace kolmar::testing
