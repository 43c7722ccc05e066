// The log files: where they go, that an existing file survives, that a
// running game holds its file open while few enough are, that every game
// gets its whole log however many run and however short of descriptors the
// process is, and that a log which cannot be written never changes the game.

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <fstream>
#include <string>
#include <vector>

#include "Fixture.h"
#include "support/Descriptors.h"

namespace kolmar::testing {
namespace {

using testsupport::AllDescriptorsTaken;
using testsupport::ScopedOpenFileLimit;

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

// The log of a game of the example answers, after `answered` of them.
std::string exampleLog(std::size_t answered) {
  std::string log = showBoard(builtInBoard()) + "\nTimeout: 0, seed: 42\n" + exampleSeen.offers[0];
  for (std::size_t i = 0; i < answered; ++i) {
    log += " -> " + exampleAnswers[i] + " po 0ms\n";
    log += i + 1 < exampleAnswers.size() ? exampleSeen.offers[i + 1] : exampleSeen.end + "\n";
  }
  return log;
}

// Running games hold at most half of the descriptors the process may have.
// A game started beyond that still gets its whole log, opened for each
// write; a game that ends makes room for another to hold its file.
TEST_F(LogFile, GamesBeyondTheHeldFilesGetTheirWholeLogsToo) {
  auto openDescriptors = [] { return testsupport::openDescriptors(::getpid()).size(); };
  const auto before = openDescriptors();
  ScopedOpenFileLimit limit(64);

  std::vector<Game> games;
  for (int i = 0; i < 40; ++i) games.push_back(newGame(builtInBoard(), 42, 0, clock.fn()));
  EXPECT_TRUE(std::all_of(games.begin(), games.end(), [](const Game& g) { return g.log != nullptr; }));
  EXPECT_EQ(kolmar::LogFile::openCount(), 32u);
  EXPECT_EQ(openDescriptors(), before + 32);

  std::vector<std::string> paths;
  for (const Game& game : games) paths.push_back(game.log->path());
  for (std::size_t answered = 1; answered <= exampleAnswers.size(); ++answered) {
    for (Game& game : games) game = playRound(game, exampleAnswers[answered - 1], clock.fn());
    EXPECT_LE(kolmar::LogFile::openCount(), 32u);
    for (const std::string& path : paths) EXPECT_EQ(readFile(path), exampleLog(answered)) << path;
  }
  EXPECT_EQ(seenOf(games.back()), exampleSeen);
  EXPECT_EQ(kolmar::LogFile::openCount(), 0u);
  EXPECT_EQ(openDescriptors(), before);
}

// Text that finds no descriptor free, when the file is to be created or
// while the game goes on or ends, is kept and written in order at the next
// chance, under the file's start-time name.
TEST_F(LogFile, TextThatFindsNoDescriptorIsWrittenOnceOneIsFree) {
  ScopedTimeZone utc("UTC");
  ScopedOpenFileLimit limit(64);
  AllDescriptorsTaken taken;

  TestClock clockOfB;  // a millisecond later, for a name of its own
  clockOfB.micros = clock.micros + 1000;
  const std::string pathOfA = logPathFor(clock.micros);
  const std::string pathOfB = logPathFor(clockOfB.micros);
  Game a = newGame(builtInBoard(), 42, 0, clock.fn());
  Game b = newGame(builtInBoard(), 42, 0, clockOfB.fn());
  a = playRound(a, exampleAnswers[0], clock.fn());
  for (const std::string& moves : exampleAnswers) b = playRound(b, moves, clockOfB.fn());  // b ends
  EXPECT_TRUE(a.log);
  EXPECT_EQ(seenOf(b), exampleSeen);
  // Listing the folder would need a descriptor itself; asking for a name does not.
  EXPECT_FALSE(std::filesystem::exists(pathOfA));
  EXPECT_FALSE(std::filesystem::exists(pathOfB));

  taken.release();
  a = playRound(a, exampleAnswers[1], clock.fn());  // writes what b kept as well
  EXPECT_EQ(logNames(), (std::vector<std::string>{pathOfB.substr(5), pathOfA.substr(5)}));  // sorted
  EXPECT_EQ(readFile(pathOfA), exampleLog(2));
  EXPECT_EQ(readFile(pathOfB), exampleLog(3));

  a = playRound(a, exampleAnswers[2], clock.fn());
  EXPECT_EQ(readFile(pathOfA), exampleLog(3));
  EXPECT_EQ(kolmar::LogFile::openCount(), 0u);
}

// A descriptor that a log file gives back goes to the text that others keep.
// At the end, one free descriptor serves every file with kept text, and
// text that finds none even then is counted, not dropped silently.
TEST_F(LogFile, KeptTextTakesADescriptorGivenBackAndOneServesAllAtTheEnd) {
  ScopedTimeZone utc("UTC");
  ScopedOpenFileLimit limit(64);
  Game a = newGame(builtInBoard(), 42, 0, clock.fn());  // holds its file
  AllDescriptorsTaken taken;
  std::vector<TestClock> clocks(2, clock);  // b and c, a millisecond apart, for names of their own
  clocks[0].micros += 1000;
  clocks[1].micros += 2000;
  std::vector<Game> games;
  std::vector<std::string> paths;
  for (TestClock& own : clocks) {
    games.push_back(newGame(builtInBoard(), 42, 0, own.fn()));
    paths.push_back(logPathFor(own.micros));
  }
  for (const std::string& path : paths) EXPECT_FALSE(std::filesystem::exists(path)) << path;  // no listing: see above

  for (const std::string& moves : exampleAnswers) a = playRound(a, moves, clock.fn());  // a's file closes
  for (const std::string& path : paths) EXPECT_EQ(readFile(path), exampleLog(0)) << path;

  taken.takeTheRest();  // the descriptor came back after the writes
  for (std::size_t i = 0; i < games.size(); ++i) {
    for (const std::string& moves : exampleAnswers) games[i] = playRound(games[i], moves, clocks[i].fn());
  }
  const UnwrittenLogs unwritten = writeKeptLogTextBeforeExit(kNoBound);
  EXPECT_EQ(unwritten.files, 2u);
  EXPECT_EQ(unwritten.error, EMFILE);
  EXPECT_EQ(lostLogTextReport(unwritten), "logy: text lost from 2 log files: resource exhausted (Too many open files)");
  EXPECT_EQ(lostLogTextReport({1, ENFILE}),
            "logy: text lost from 1 log file: resource exhausted (Too many open files in system)");

  taken.releaseOne();
  reopenLogRetriesForTesting();
  EXPECT_EQ(writeKeptLogTextBeforeExit(kNoBound).files, 0u);
  reopenLogRetriesForTesting();
  for (const std::string& path : paths) EXPECT_EQ(readFile(path), exampleLog(3)) << path;
  EXPECT_EQ(kolmar::LogFile::openCount(), 0u);
}

// The line of lost log text names why the text is still unwritten: a
// descriptor shortage, a write still under way when the wait ended, or both,
// each with its number of files.
TEST(LostLogTextReport, NamesEachCauseWithItsFiles) {
  const struct {
    UnwrittenLogs unwritten;
    const char* text;
  } cases[] = {
      {{1, ENFILE}, "logy: text lost from 1 log file: resource exhausted (Too many open files in system)"},
      {{1, EMFILE, 1}, "logy: text lost from 1 log file: write still under way when the wait ended"},
      {{3, 0, 3}, "logy: text lost from 3 log files: write still under way when the wait ended"},
      {{3, EMFILE, 1},
       "logy: text lost from 3 log files: resource exhausted (Too many open files) for 2, "
       "write still under way when the wait ended for 1"},
  };
  for (const auto& c : cases) EXPECT_EQ(lostLogTextReport(c.unwritten), c.text);
}

}  // namespace
}  // namespace kolmar::testing
