// The server's pieces in-process: upper-casing of moves, the settings'
// changes, map names on the main page, and the cells left whole when a
// command fails.
#include <gtest/gtest.h>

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
  EXPECT_EQ(state.stateSeed, -7);
  EXPECT_EQ(state.stateTimeout, 1);
  EXPECT_EQ(state.stateBoard, builtInBoard());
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

TEST(GameCellsTest, NoGameNumberLeftFailsTheStartAndKeepsTheTable) {
  constexpr std::int32_t last = std::numeric_limits<std::int32_t>::max();
  Server server(State{builtInBoard(), 42, 0, {}}, 8000, "dravik");
  server.state.modify([&](State& state) {
    state.stateGames.emplace(last, std::make_shared<Cell<Game>>(finishedGame("Konec.")));
  });
  EXPECT_THROW(startGame(server), Failure);
  const GameTable games = server.state.read().stateGames;
  ASSERT_EQ(games.size(), 1u);
  EXPECT_EQ(std::get<std::string>(games.at(last)->read().state), "Konec.");
}

TEST(GameCellsTest, AFailedRoundLeavesTheGameAsItWas) {
  Server server(State{builtInBoard(), 42, 0, {}}, 8000, "dravik");
  Game broken;  // running, but without rounds: playing it fails
  broken.state = parsedBoard(openField(), "3 4 N");
  server.state.modify([&](State& state) {
    state.stateGames.emplace(1, std::make_shared<Cell<Game>>(broken));
    state.stateGames.emplace(2, std::make_shared<Cell<Game>>(finishedGame("Konec.")));
  });

  EXPECT_ANY_THROW(gameRound(server, "1", "lrlr1"));
  const Game after = server.state.read().stateGames.at(1)->read();
  EXPECT_EQ(std::get<Board>(after.state), parsedBoard(openField(), "3 4 N"));
  EXPECT_EQ(after.rounds, nullptr);

  const Reply finished = gameRound(server, "2", "1");
  ASSERT_TRUE(finished);
  EXPECT_EQ(finished->body, "Chyba: Hra s timto identifikacnim cislem uz skoncila.\n");
  EXPECT_EQ(roundCount(server.state.read().stateGames.at(2)->read().rounds), 1u);
}

}  // namespace
}  // namespace kolmar
