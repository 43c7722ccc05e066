/*
 * Checks the exact output of the render functions: the plain-text reply of showGame, the HTML
 * board picture, the status cell of the main page and the history table, and the logic_error
 * thrown when a game has no rounds. Boards come from the built-in board text with only the robot
 * moved. Rounds are pushed oldest first onto a list kept newest first. Each render appends to a
 * string already holding "before|", so a function that overwrites its output fails, and expected
 * text is the default rows edited at the robot's cell.
 */
#include "Kolmar/Game/Render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Kolmar/Game/Board.h"
#include "support/TestBoards.h"

namespace kolmar {
namespace {

using testsupport::uncheckedBoard;

// Every picture wraps the robot's heading arrow in these two strings, in place of the cell it
// stands on.
const std::string robotStart = "<span style='color: blue'>";
const std::string robotEnd = "</span>";
const std::string dots20(20, '.');

// The built-in board's twenty rows, each with its line feed.
std::string defaultRows() { return std::string(builtInBoardText.substr(0, 420)); }

// x is the column and y the row, both from 1: defaultAt(3, 7, d) puts the arrow in row 7, column
// 3. Only the position and heading are overridden; the terrain stays the parsed built-in board.
Board defaultAt(int x, int y, int dir) {
  Outcome<Board> parsed = parseBoard(builtInBoardText);
  Board b = parsed.value();
  b.x = x;
  b.y = y;
  b.dir = dir;
  return b;
}

// A round holds its offer, the time it was offered in milliseconds, its board and its answer,
// which is absent while the round is unanswered.
Round round(std::string offer, std::int64_t offeredAt, Board board, std::optional<std::string> answer) {
  return Round{std::move(offer), offeredAt, std::move(board), std::move(answer)};
}

// Rounds are given oldest first, the list keeps them newest first.
Game game(std::variant<Board, std::string> state, const std::vector<Round>& oldestFirstRounds) {
  Game g;
  g.state = std::move(state);
  // pushRound returns the longer list, so it must be assigned back; the last round given ends up
  // newest.
  for (const Round& r : oldestFirstRounds) g.rounds = pushRound(r, g.rounds);
  return g;
}

// The 7-character prefix must survive the call unchanged, and only the text after it is returned
// for comparison.
template <class F>
std::string render(F f) {
  std::string out = "before|";
  f(out);
  EXPECT_EQ(out.substr(0, 7), "before|");
  return out.substr(7);
}

std::string picture(const Board& b) {
  return render([&](std::string& o) { showBoardHtml(o, b); });
}

// ---------------------------------------------------------------------------
// Plain-text reply

TEST(ShowGame, RunningGameShowsNumberCurrentBoardAndNewestOffer) {
  // The state has moved on from the rounds' boards: the reply shows the state.
  Game g = game(defaultAt(3, 7, 2), {round("11123LRZZ", 10, defaultAt(1, 1, 1), "11111"),
                                     round("11233LLRZ", 20, defaultAt(1, 1, 1), std::nullopt)});
  std::string reply = render([&](std::string& o) { showGame(o, 12, g); });
  // The reply is the game number, the twenty rows of the state's board (not a round's), "3 7 D"
  // for column 3, row 7 and heading 2, then the newest offer, with no line feed at the end.
  EXPECT_EQ(reply, "12\n" + defaultRows() + "3 7 D\n11233LLRZ");
  reply += "\n";
  // The one added line feed gives 1 + 20 + 1 + 1 = 23 lines.
  EXPECT_EQ(std::count(reply.begin(), reply.end(), '\n'), 23);
}

TEST(ShowGame, FinishedGameShowsOnlyItsMessage) {
  Game g = game(std::string("Chyba: Tobik vyjel mimo hraci plochu."),
                {round("11233LLRZ", 10, defaultAt(1, 1, 1), "L1123")});
  EXPECT_EQ(render([&](std::string& o) { showGame(o, 7, g); }), "Chyba: Tobik vyjel mimo hraci plochu.");
}

// A running game takes its offer from the newest round, so with no rounds showGame must throw,
// naming itself in the message.
TEST(ShowGame, RunningGameWithoutRoundsFails) {
  Game g;
  g.state = defaultAt(1, 1, 1);
  std::string out;
  try {
    showGame(out, 1, g);
    FAIL() << "no exception";
  } catch (const std::logic_error& e) {
    EXPECT_NE(std::string(e.what()).find("showGame"), std::string::npos) << e.what();
  }
}

// ---------------------------------------------------------------------------
// Board picture

TEST(ShowBoardHtml, DefaultBoardExactly) {
  std::string rows = defaultRows();
  // With the robot at column 1, row 1, the first character of the text is the cell that the span
  // with heading 1's arrow replaces.
  rows.replace(0, 1, robotStart + "⇒" + robotEnd);
  EXPECT_EQ(picture(defaultAt(1, 1, 1)), "<pre>" + rows + "</pre>\n");
}

TEST(ShowBoardHtml, EachHeadingHasItsArrow) {
  const char* arrows[] = {"⇑", "⇒", "⇓", "⇐"};
  for (int dir = 0; dir < 4; ++dir) {
    // Row 7, column 3; the row above is row 6 and has 20 cells + "\n" each.
    std::string rows = defaultRows();
    // Six rows of 21 characters come before row 7, and two cells before column 3: 6 * 21 + 2 =
    // 128.
    rows.replace(6 * 21 + 2, 1, robotStart + arrows[dir] + robotEnd);
    EXPECT_EQ(picture(defaultAt(3, 7, dir)), "<pre>" + rows + "</pre>\n") << "dir " << dir;
  }
}

TEST(ShowBoardHtml, BeltsAreEscapedExceptUnderTheRobot) {
  // The robot stands first on column 2, a '<', and then on column 4, a '>'; that belt is replaced
  // by the arrow while every other belt is still escaped.
  const std::string row3 = "<<>>^v#$X" + std::string(11, '.');
  const std::string rest = dots20 + "\n";
  std::string before = "<pre>" + rest + rest;
  std::string after;
  for (int i = 0; i < 17; ++i) after += rest;
  after += "</pre>\n";

  EXPECT_EQ(picture(uncheckedBoard({"", "", row3}, 2, 3, 3)),
            before + "&lt;" + robotStart + "⇐" + robotEnd + "&gt;&gt;^v#$X" + std::string(11, '.') + "\n" + after);
  EXPECT_EQ(picture(uncheckedBoard({"", "", row3}, 4, 3, 0)),
            before + "&lt;&lt;&gt;" + robotStart + "⇑" + robotEnd + "^v#$X" + std::string(11, '.') + "\n" + after);
}

// ---------------------------------------------------------------------------
// Status cell of the main page

TEST(ShowGameState, RunningGameShowsItsBoard) {
  Board b = defaultAt(3, 7, 2);
  Game g = game(b, {round("11233LLRZ", 10, defaultAt(1, 1, 1), std::nullopt)});
  EXPECT_EQ(render([&](std::string& o) { showGameState(o, g); }), "Hra probíhá:<br>\n" + picture(b));
}

TEST(ShowGameState, FinishedGameShowsItsMessage) {
  Game g = game(std::string("Vyhrali jste za 3 pohybu."), {round("11233LLRZ", 10, defaultAt(1, 1, 1), "123")});
  EXPECT_EQ(render([&](std::string& o) { showGameState(o, g); }), "Hra skončila zprávou:<br>Vyhrali jste za 3 pohybu.");
}

// ---------------------------------------------------------------------------
// History table

struct HistoryCase {
  const char* name;
  std::variant<Board, std::string> state;
  std::vector<Round> rounds;               // oldest first
  // The third cell is the moves text that this case's row must show.
  std::vector<std::string> thirdCells;     // one per row, oldest first
};

TEST(ShowRoundsTable, ExactTables) {
  const Board b1 = defaultAt(1, 1, 1);
  const Board b2 = defaultAt(3, 1, 2);
  const Board b3 = defaultAt(3, 5, 1);
  const std::string offer = "11233LLRZ";
  // An answered round shows " -> " and its answer, and every round but the newest adds " po Nms",
  // taken from the next round's offer time minus its own: 1250 - 1000 gives 250ms, and 4990 - 5000
  // gives -10ms, kept negative. Only the newest row adds "<br>" and the game's status.
  const std::vector<HistoryCase> cases = {
      {"just started", b1, {round(offer, 1000, b1, std::nullopt)}, {offer + "<br>Hra stále probíhá"}},
      {"running in its third round",
       b3,
       {round(offer, 1000, b1, "RR1LL"), round("11123LRZZ", 1250, b2, "1LR33"), round("1123LRRZZ", 1250, b3, std::nullopt)},
       {offer + " -> RR1LL po 250ms", "11123LRZZ -> 1LR33 po 0ms", "1123LRRZZ<br>Hra stále probíhá"}},
      {"lost in round 1",
       std::string("Chyba: Tobik vyjel mimo hraci plochu."),
       {round(offer, 1000, b1, "L1123")},
       {offer + " -> L1123<br>Chyba: Tobik vyjel mimo hraci plochu."}},
      {"won in round 2",
       std::string("Vyhrali jste za 7 pohybu."),
       {round(offer, 1000, b1, "RR1LL"), round(offer, 3000, b2, "33")},
       {offer + " -> RR1LL po 2000ms", offer + " -> 33<br>Vyhrali jste za 7 pohybu."}},
      {"empty answer",
       std::string("Chyba: Mene nez 5 pohybu a Tobik nedorazil do cile."),
       {round(offer, 1000, b1, "")},
       {offer + " -> <br>Chyba: Mene nez 5 pohybu a Tobik nedorazil do cile."}},
      {"clock set back between offer and answer",
       b2,
       {round(offer, 5000, b1, "RR1LL"), round(offer, 4990, b2, std::nullopt)},
       {offer + " -> RR1LL po -10ms", offer + "<br>Hra stále probíhá"}},
      {"answer with markup characters",
       std::string("Chyba: Zvolene pohyby nebyly v nabidce."),
       {round(offer, 1000, b1, "<A&B>"), round(offer, 1100, b2, "&LT;<")},
       {offer + " -> &lt;A&amp;B&gt; po 100ms", offer + " -> &amp;LT;&lt;<br>Chyba: Zvolene pohyby nebyly v nabidce."}},
  };
  for (const HistoryCase& c : cases) {
    std::string expected = "<table>";
    for (std::size_t i = 0; i < c.rounds.size(); ++i) {
      // The picture column reuses showBoardHtml's own output, so only the third cell is written
      // out by hand in each case.
      expected += "<tr><td>Kolo " + std::to_string(i + 1) + "</td><td>" + picture(c.rounds[i].board) + "</td><td>" +
                  c.thirdCells[i] + "</td></tr>\n";
    }
    expected += "</table>\n";
    Game g = game(c.state, c.rounds);
    EXPECT_EQ(render([&](std::string& o) { showRoundsTable(o, g); }), expected) << c.name;
  }
}

TEST(ShowRoundsTable, GameWithoutRoundsFails) {
  Game g;
  g.state = std::string("Vyhrali jste za 1 pohybu.");
  std::string out;
  try {
    showRoundsTable(out, g);
    FAIL() << "no exception";
  } catch (const std::logic_error& e) {
    // The message must hold the function's name followed by a colon.
    EXPECT_NE(std::string(e.what()).find("showRoundsTable:"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace kolmar
