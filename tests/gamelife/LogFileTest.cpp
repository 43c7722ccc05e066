// The log files: where they go, that an existing file survives, and that a
// log which cannot be written never changes the game.

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "Fixture.h"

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
  EXPECT_EQ(second.log, "logy/09-00-00.5-2.txt");
  EXPECT_EQ(third.log, "logy/09-00-00.5-3.txt");
  EXPECT_EQ(logNames(), (std::vector<std::string>{"09-00-00.5-2.txt", "09-00-00.5-3.txt", "09-00-00.5.txt"}));
  EXPECT_EQ(readFile("logy/09-00-00.5.txt"), "an older game\n");
  EXPECT_NE(readFile("logy/09-00-00.5-2.txt").find("seed: 1\n"), std::string::npos);
  EXPECT_NE(readFile("logy/09-00-00.5-3.txt").find("seed: 2\n"), std::string::npos);
}

TEST_F(LogFile, FileLostInTheMiddleStopsTheLoggingButNotTheGame) {
  struct Case {
    const char* name;
    void (*sabotage)(const std::string& path);
    bool comesBack;  // whether the path exists again after the game
  };
  const std::vector<Case> cases = {
      {"replaced by a folder",
       [](const std::string& path) {
         std::filesystem::remove(path);
         std::filesystem::create_directory(path);
       },
       true},
      {"deleted", [](const std::string& path) { std::filesystem::remove(path); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all("logy");
    Game game = newGame(builtInBoard(), 42, 0, clock.fn());
    game = playRound(game, exampleAnswers[0], clock.fn());
    ASSERT_TRUE(game.log);
    const std::string path = *game.log;

    c.sabotage(path);
    game = playRound(game, exampleAnswers[1], clock.fn());
    EXPECT_FALSE(game.log);
    game = playRound(game, exampleAnswers[2], clock.fn());
    EXPECT_EQ(seenOf(game), exampleSeen);
    EXPECT_EQ(std::filesystem::exists(path), c.comesBack);  // a deleted file is not made again
  }
}

TEST_F(LogFile, EveryPieceReachesTheFileAtOnceAndNoDescriptorStaysOpen) {
  auto openDescriptors = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator());
  };
  const auto before = openDescriptors();
  Game game = newGame(builtInBoard(), 42, 0, clock.fn());
  EXPECT_EQ(openDescriptors(), before);
  const std::string header = onlyLog();
  game = playRound(game, "R123L", clock.fn());
  EXPECT_EQ(openDescriptors(), before);
  EXPECT_EQ(onlyLog(), header + " -> R123L po 0ms\n123LLRRRZ");
}

}  // namespace
}  // namespace kolmar::testing
