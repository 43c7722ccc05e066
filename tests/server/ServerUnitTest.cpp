// The server's pieces in-process: upper-casing of moves, the settings'
// changes, map names on the main page, the guarded values left whole when a
// command fails, and "konec" stopping the server without a thread.
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <limits>

#include "Kolmar/Server/ServerState.h"
#include "support/TestBoards.h"

namespace kolmar {
namespace {

using testsupport::openField;
using testsupport::parsedBoard;

// A finished game, as a round that ended it leaves it.
Game finishedGame(const std::string& message) {
  Game game;
  game.state = message;
  game.rounds = pushRound(Round{"1233LLRRZ", 0, parsedBoard(openField(), "3 4 N"), std::string("L")}, nullptr);
  return game;
}

TEST(UpperCaseTest, SimpleUnicodeMapping) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"lrz123", "LRZ123"},
      {"LrZ", "LRZ"},
      {"žluťoučký", "ŽLUŤOUČKÝ"},
      {"ß", "ß"},  // no single upper-case character
      {"ǆ", "Ǆ"},
      {"ÿ", "Ÿ"},
      {"ω!", "Ω!"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(upperCase(in), out) << in;
}

TEST(SettingUpdateTest, EachSettingChangesItsOwnField) {
  const Outcome<SettingChange> seed = settingUpdate("seed", " (- 7)");
  ASSERT_TRUE(seed.hasValue());
  EXPECT_EQ(seed.value().seed, -7);
  EXPECT_FALSE(seed.value().timeout || seed.value().board);

  const Outcome<SettingChange> timeout = settingUpdate("timeout", "4294967297");
  ASSERT_TRUE(timeout.hasValue());
  EXPECT_EQ(timeout.value().timeout, 1);
  EXPECT_FALSE(timeout.value().seed || timeout.value().board);

  const Outcome<SettingChange> board = settingUpdate("mapa", showBoard(parsedBoard(openField(), "3 4 N")));
  ASSERT_TRUE(board.hasValue());
  EXPECT_EQ(board.value().board, parsedBoard(openField(), "3 4 N"));
  EXPECT_FALSE(board.value().seed || board.value().timeout);

  State state{builtInBoard(), 42, 0, {}};
  applySetting(state, seed.value());
  applySetting(state, timeout.value());
  EXPECT_EQ(state.seed, -7);
  EXPECT_EQ(state.timeout, 1);
  EXPECT_EQ(state.board, builtInBoard());
}

TEST(MainPageBodyTest, MapNamesAreEscapedForHtml) {
  std::string page;
  mainPageBody(page, 8000, 0, 42, {"q\"x", "a&b", "<i>'"}, builtInBoard(), {});
  EXPECT_NE(page.find("<legend>Existující mapy</legend>\n"
                      "<a href='nastav?soubor=q%22x'>q&quot;x</a><br>"
                      "<a href='nastav?soubor=a%26b'>a&amp;b</a><br>"
                      "<a href='nastav?soubor=%3ci%3e&#39;'>&lt;i&gt;&#39;</a><br>"
                      "</fieldset>\n"),
            std::string::npos)
      << page;
}

TEST(GuardedValuesTest, NoGameNumberLeftFailsTheStartAndKeepsTheTable) {
  constexpr std::int32_t last = std::numeric_limits<std::int32_t>::max();
  GameServer server(State{builtInBoard(), 42, 0, {}}, 8000, "dravik");
  server.state.modify([&](State& state) {
    state.games.emplace(last, std::make_shared<Guarded<Game>>(finishedGame("Konec.")));
  });
  EXPECT_THROW(startGame(server), Failure);
  const GameTable games = server.state.read().games;
  ASSERT_EQ(games.size(), 1u);
  EXPECT_EQ(std::get<std::string>(games.at(last)->read().state), "Konec.");
}

TEST(GuardedValuesTest, AFailedRoundLeavesTheGameAsItWas) {
  GameServer server(State{builtInBoard(), 42, 0, {}}, 8000, "dravik");
  Game broken;  // running, but without rounds: playing it fails
  broken.state = parsedBoard(openField(), "3 4 N");
  server.state.modify([&](State& state) {
    state.games.emplace(1, std::make_shared<Guarded<Game>>(broken));
    state.games.emplace(2, std::make_shared<Guarded<Game>>(finishedGame("Konec.")));
  });

  EXPECT_ANY_THROW(playGameRound(server, "1", "lrlr1"));
  const Game after = server.state.read().games.at(1)->read();
  EXPECT_EQ(std::get<Board>(after.state), parsedBoard(openField(), "3 4 N"));
  EXPECT_EQ(after.rounds, nullptr);

  const Reply finished = playGameRound(server, "2", "1");
  ASSERT_TRUE(finished);
  EXPECT_EQ(finished->body, "Chyba: Hra s timto identifikacnim cislem uz skoncila.\n");
  EXPECT_EQ(roundCount(server.state.read().games.at(2)->read().rounds), 1u);
}

// "konec" answers at once and stops the server a second later without
// starting a thread, so it works where the process can start none (when
// idle connection threads hold a task limit, say).
TEST(StopCommandTest, StopsASecondLaterWithoutStartingAThread) {
  auto threads = [] {
    const std::filesystem::directory_iterator tasks("/proc/self/task");
    return std::distance(std::filesystem::begin(tasks), std::filesystem::end(tasks));
  };
  StopSignal stopSignal;
  const auto threadsBefore = threads();
  const StopSignal::Clock::time_point before = StopSignal::Clock::now();
  const Reply answer = stopServer(stopSignal);
  const StopSignal::Clock::time_point after = StopSignal::Clock::now();
  EXPECT_EQ(threads(), threadsBefore);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->body, goodbyePage()->body);

  ASSERT_TRUE(stopSignal.firesAt());
  EXPECT_GE(*stopSignal.firesAt(), before + stopDelay);
  EXPECT_LE(*stopSignal.firesAt(), after + stopDelay);
  stopSignal.wait();  // what the main thread does: it wakes at that time
  EXPECT_TRUE(stopSignal.isTriggered());
}

}  // namespace
}  // namespace kolmar
