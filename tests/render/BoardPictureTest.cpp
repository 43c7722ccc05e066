// Board pictures and history tables of every shape, against a plain
// cell-by-cell and row-by-row writing of the same rules: rows with belts, the
// robot's row, belts at every column, the room the pictures are said to need,
// and the copied game state that the main page renders.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Kolmar/Game/Render.h"
#include "support/TestBoards.h"

namespace kolmar {
namespace {

using testsupport::uncheckedBoard;

// The picture written one cell at a time, straight from the rules.
std::string referencePicture(const Board& b) {
  static const char* const arrows[] = {"⇑", "⇒", "⇓", "⇐"};
  std::string out = "<pre>";
  for (int row = 1; row <= boardSize; ++row) {
    for (int column = 1; column <= boardSize; ++column) {
      const char cell = b.at(row, column);
      if (row == b.y && column == b.x) {
        out += std::string("<span style='color: blue'>") + arrows[b.dir] + "</span>";
      } else if (cell == '<') {
        out += "&lt;";
      } else if (cell == '>') {
        out += "&gt;";
      } else {
        out += cell;
      }
    }
    out += '\n';
  }
  return out + "</pre>\n";
}

// The history table written one row at a time, straight from the rules.
std::string referenceTable(const Game& g) {
  const auto* message = std::get_if<std::string>(&g.state);
  const std::string status = message ? *message : "Hra stále probíhá";
  const std::vector<const Round*> rounds = oldestFirst(g.rounds);
  std::string out = "<table>";
  for (std::size_t i = 0; i < rounds.size(); ++i) {
    const Round& r = *rounds[i];
    const bool newest = i + 1 == rounds.size();
    std::string moves = r.offer;
    if (r.answer) {
      moves += " -> ";
      for (const char c : *r.answer) {
        moves += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : std::string(1, c);
      }
      if (!newest) moves += " po " + std::to_string(rounds[i + 1]->offeredAt - r.offeredAt) + "ms";
    }
    if (newest) moves += "<br>" + status;
    out += "<tr><td>Kolo " + std::to_string(i + 1) + "</td><td>" + referencePicture(r.board) + "</td><td>" + moves +
           "</td></tr>\n";
  }
  return out + "</table>\n";
}

std::vector<Board> boardsWithBelts() {
  std::vector<Board> boards;
  // One belt at every column of a row the robot is not in, and of its own row.
  for (char belt : {'<', '>'}) {
    for (int column = 0; column < boardSize; ++column) {
      std::string row(boardSize, '.');
      row[static_cast<std::size_t>(column)] = belt;
      boards.push_back(uncheckedBoard({"X#$^v", row}, 20, 20, column % 4));
      boards.push_back(uncheckedBoard({"", row}, column == 0 ? 2 : 1, 2, 1));
      boards.push_back(uncheckedBoard({"", row}, column + 1, 2, 2));  // the robot on the belt
    }
  }
  // Every cell a belt, and the other terrain around belts.
  std::vector<std::string> belts(boardSize, std::string(10, '<') + std::string(10, '>'));
  boards.push_back(uncheckedBoard(belts, 7, 13, 3));
  boards.push_back(uncheckedBoard({"^v<>#$X.<", "", "", ">>>>>>>>>>>>>>>>>>>v"}, 20, 1, 0));
  return boards;
}

TEST(BoardPicture, EveryCellAsTheRulesSay) {
  // One measurer for all boards: runs of boards on one terrain and changes
  // of terrain, each with the robot on and off the belts.
  const std::vector<Board> boards = boardsWithBelts();
  std::vector<Grid> copies;
  copies.reserve(boards.size());
  PictureSizes sizes;
  for (const Board& b : boards) {
    EXPECT_EQ(sizes.board(*b.grid, b.x, b.y), referencePicture(b).size()) << "robot at " << b.x << " " << b.y;
    copies.push_back(*b.grid);
    EXPECT_EQ(sizes.board(copies.back(), b.x, b.y), referencePicture(b).size()) << "copied terrain";
  }
  for (const Board& b : boardsWithBelts()) {
    std::string out = "before|";
    showBoardHtml(out, b);
    const std::string expected = referencePicture(b);
    EXPECT_EQ(out, "before|" + expected) << "robot at " << b.x << " " << b.y;
    EXPECT_EQ(boardHtmlSize(*b.grid, b.x, b.y), expected.size()) << "robot at " << b.x << " " << b.y;
  }
}

TEST(BoardPicture, CopiedStateRendersAsTheGame) {
  for (const Board& b : boardsWithBelts()) {
    Game running;
    running.state = b;
    const GameStateCopy copy = copyGameState(running);
    std::string fromGame, fromCopy;
    showGameState(fromGame, running);
    showGameState(fromCopy, copy);
    EXPECT_EQ(fromCopy, fromGame);
    EXPECT_EQ(gameStateSize(copy), fromGame.size());
  }
  Game finished;
  finished.state = std::string("Chyba: Tobik spadl do diry.");
  std::string fromGame, fromCopy;
  showGameState(fromGame, finished);
  showGameState(fromCopy, copyGameState(finished));
  EXPECT_EQ(fromCopy, fromGame);
  EXPECT_EQ(gameStateSize(copyGameState(finished)), fromGame.size());
}

// The history table, with its pictures, must read as the rules write it and
// fit the room it is said to need.
TEST(BoardPicture, HistoryTableAsTheRulesSayAndFitsItsBound) {
  const std::vector<Board> boards = boardsWithBelts();
  struct Case {
    const char* name;
    std::variant<Board, std::string> state;
    std::vector<std::optional<std::string>> answers;  // oldest first; the last may be absent
  };
  const std::vector<Case> cases = {
      {"running", boards[3], {"RR1LL", "<&>z'\"\xC3\xA9", std::nullopt}},
      {"finished", std::string("Chyba: Zvolene pohyby nebyly v nabidce."), {"11111", std::string(300, '&')}},
      {"one round", boards[0], {std::nullopt}},
  };
  for (const Case& c : cases) {
    Game g;
    g.state = c.state;
    std::vector<Round> rounds;
    for (std::size_t i = 0; i < c.answers.size(); ++i) {
      const std::int64_t offeredAt = 1'000 + static_cast<std::int64_t>(i) * 1'234 - (i == 2 ? 5'000 : 0);
      rounds.push_back(Round{"11233LLRZ", offeredAt, boards[i * 7 % boards.size()], c.answers[i]});
    }
    for (const Round& r : rounds) g.rounds = pushRound(r, g.rounds);

    std::string written = "before|";
    showRoundsTable(written, g);
    EXPECT_EQ(written, "before|" + referenceTable(g)) << c.name;
    EXPECT_LE(written.size() - 7, roundsTableSizeBound(g)) << c.name;
  }
}

}  // namespace
}  // namespace kolmar
