// The move rules: steps, walls, holes, edges, belts, and the five-move rule.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "Kolmar/Game/Moves.h"
#include "support/TestBoards.h"

namespace kolmar {
namespace {

using testsupport::Cell;
using testsupport::openField;
using testsupport::parsedBoard;
using testsupport::startLine;

// The messages runMoves returns when an answer ends badly; the cases compare whole strings, so any
// change of wording fails here.
const std::string offBoard = "Chyba: Tobik vyjel mimo hraci plochu.";
const std::string hole = "Chyba: Tobik spadl do diry.";
const std::string tooFew = "Chyba: Mene nez 5 pohybu a Tobik nedorazil do cile.";
const std::string tooMany = "Chyba: Vice nez 5 pohybu.";
// For example, win(3) is the text expected when the treasure is reached on the third move of a
// run.
std::string win(int n) { return "Vyhrali jste za " + std::to_string(n) + " pohybu."; }

// The message, or the robot's position as "column row heading".
std::string describe(const MoveOutcome& outcome) {
  // An outcome without a board carries only its message. Otherwise the result is column, then row,
  // then the heading character at the heading's enum index in directionChars.
  if (!outcome.hasValue()) return outcome.message();
  const Board& b = outcome.value();
  return std::to_string(b.x) + " " + std::to_string(b.y) + " " + directionChars[static_cast<std::size_t>(b.dir)];
}

// Cells are given row first, then column, while x and y are column, then row. In "3 towards a wall
// two cells ahead", {5, 7, 'X'} is row 5, column 7, so the robot at column 5 stops at column 6.
struct MoveCase {
  const char* what;
  std::vector<Cell> cells;  // placed on a free field; treasure at (20, 20) unless placed
  int x, y;
  char heading;
  const char* moves;
  std::string expected;
};

// Each answer is played as a whole (as many moves as it has), so the k-th
// move's win message carries the number k.
TEST(MovesTest, SingleMoveRules) {
  // As one worked case, in "2 stopped by a wall, then a further move" the wall sits at row 4,
  // column 5, just north of the robot. The 2 stays at 5 5, R turns the heading to R, and 1 reaches
  // column 6, giving "6 5 R".
  const MoveCase cases[] = {
      // Turns.
      {"five turns on a free cell", {}, 5, 5, 'N', "LRLRL", "5 5 L"},
      {"L from every heading", {}, 5, 5, 'N', "LLLL", "5 5 N"},
      {"R from heading D", {}, 5, 5, 'D', "R", "5 5 L"},
      // Edges: a step off the board in each direction.
      {"1 in row 1 heading N", {}, 5, 1, 'N', "1", offBoard},
      {"1 in column 20 heading R", {}, 20, 5, 'R', "1", offBoard},
      {"1 in row 20 heading D", {}, 5, 20, 'D', "1", offBoard},
      {"1 in column 1 heading L", {}, 1, 5, 'L', "1", offBoard},
      {"Z in row 20 heading N", {}, 5, 20, 'N', "Z", offBoard},
      {"Z in column 1 heading R", {}, 1, 5, 'R', "Z", offBoard},
      {"3 running off the board", {}, 18, 5, 'R', "3", offBoard},
      {"off the board from the corner", {}, 1, 1, 'N', "L1", offBoard},
      // Steps and walls.
      {"3 on a free row", {}, 5, 5, 'R', "3", "8 5 R"},
      {"2 down", {}, 5, 5, 'D', "2", "5 7 D"},
      {"3 towards a wall two cells ahead", {{5, 7, 'X'}}, 5, 5, 'R', "3", "6 5 R"},
      {"3 towards a wall next to it", {{5, 6, 'X'}}, 5, 5, 'R', "3", "5 5 R"},
      {"2 stopped by a wall, then a further move", {{4, 5, 'X'}}, 5, 5, 'N', "2R1", "6 5 R"},
      {"1 into a wall at the edge", {{5, 20, 'X'}}, 19, 5, 'R', "1", "19 5 R"},
      // Holes and the treasure end a move at once.
      {"2 whose first step wins", {{5, 6, '$'}, {5, 7, '#'}}, 5, 5, 'R', "2", win(1)},
      {"2 whose first step falls", {{5, 6, '#'}, {5, 7, '$'}}, 5, 5, 'R', "2", hole},
      {"3 whose last step falls", {{5, 8, '#'}}, 5, 5, 'R', "3", hole},
      {"3 jumps no cell", {{5, 7, '$'}}, 5, 5, 'R', "3", win(1)},
      {"treasure on the third move", {{4, 5, '$'}}, 5, 5, 'N', "LR1", win(3)},
      // Backwards.
      {"Z heading R", {}, 5, 5, 'R', "Z", "4 5 R"},
      {"Z heading D", {}, 5, 5, 'D', "Z", "5 4 D"},
      {"Z onto the treasure", {{5, 4, '$'}}, 5, 5, 'R', "Z", win(1)},
      {"Z into a hole", {{6, 5, '#'}}, 5, 5, 'N', "Z", hole},
      {"Z into a wall", {{5, 6, 'X'}}, 5, 5, 'L', "Z", "5 5 L"},
      // Belts act once after every move.
      {"L on a right belt", {{5, 5, '>'}}, 5, 5, 'N', "L", "6 5 L"},
      {"R on an up belt", {{5, 5, '^'}}, 5, 5, 'N', "R", "5 4 R"},
      {"1 into a wall from a down belt", {{5, 5, 'v'}, {4, 5, 'X'}}, 5, 5, 'N', "1", "5 6 N"},
      {"2 into a wall from a down belt: one push", {{5, 5, 'v'}, {4, 5, 'X'}}, 5, 5, 'N', "2", "5 6 N"},
      {"push left from column 1", {{5, 1, '<'}}, 1, 5, 'N', "L", offBoard},
      {"push up from row 1", {{1, 5, '^'}}, 5, 1, 'L', "R", offBoard},
      {"push down from row 20", {{20, 5, 'v'}}, 5, 20, 'L', "R", offBoard},
      {"push right from column 20", {{10, 20, '>'}}, 20, 10, 'N', "R", offBoard},
      {"push towards a wall", {{5, 5, '>'}, {5, 6, 'X'}}, 5, 5, 'N', "L", "5 5 L"},
      {"push into a hole", {{5, 5, '<'}, {5, 4, '#'}}, 5, 5, 'N', "L", hole},
      {"push onto the treasure", {{5, 5, 'v'}, {6, 5, '$'}}, 5, 5, 'N', "R", win(1)},
      {"push onto a belt: one push only", {{5, 5, '>'}, {5, 6, '>'}}, 5, 5, 'N', "L", "6 5 L"},
      {"two turns on a row of belts", {{5, 5, '>'}, {5, 6, '>'}, {5, 7, '>'}}, 5, 5, 'N', "LR", "7 5 N"},
      {"2 across a down belt", {{5, 6, 'v'}}, 5, 5, 'R', "2", "7 5 R"},
      {"3 across up belts", {{5, 6, '^'}, {5, 7, '^'}}, 5, 5, 'R', "3", "8 5 R"},
      {"2 ending on a down belt", {{5, 7, 'v'}}, 5, 5, 'R', "2", "7 6 R"},
      {"Z onto a left belt", {{5, 4, '<'}}, 5, 5, 'R', "Z", "3 5 R"},
      {"start on a belt, step off it", {{5, 5, 'v'}}, 5, 5, 'R', "1", "6 5 R"},
      {"start on a belt, step onto another", {{5, 5, 'v'}, {5, 6, '^'}}, 5, 5, 'R', "1", "6 4 R"},
      {"push onto a hole decides before later moves", {{5, 5, '<'}, {5, 4, '#'}}, 5, 5, 'N', "R1", hole},
      {"push onto the treasure counts the move", {{5, 6, '>'}, {5, 7, '$'}}, 5, 5, 'R', "LR1", win(3)},
  };
  for (const MoveCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Board board = parsedBoard(openField(c.cells), startLine(c.x, c.y, c.heading));
    // Going by the win numbers in both tests, the k-th move wins as total - owed - 1 + k. Passing
    // n owed and n + 1 in total therefore makes the number k. The answer also always has exactly
    // as many moves as are owed, so neither count rule can fire.
    const int n = static_cast<int>(std::string_view(c.moves).size());
    MoveOutcome outcome = runMoves(n, n + 1, c.moves, board);
    EXPECT_EQ(describe(outcome), c.expected);
    if (outcome.hasValue()) {
      EXPECT_EQ(outcome.value().grid, board.grid);  // the grid is shared
    }
  }
}

// Answers as a round plays them: five moves owed, total = 5 * round + 1.
TEST(MovesTest, FiveMoveRuleAndWinNumbers) {
  // Play stops at the first end. A win or a fall within the first five moves decides before any
  // later character is read. An answer still going after five moves gets tooMany before its sixth
  // character is applied, so even '?' there gives tooMany and not a throw.
  const struct {
    const char* what;
    std::vector<Cell> cells;
    int round;
    const char* moves;
    std::string expected;
  } cases[] = {
      {"empty answer", {}, 1, "", tooFew},
      {"four moves", {}, 1, "LRLR", tooFew},
      {"five moves", {}, 1, "LRLR1", "6 5 R"},
      {"six moves, the sixth would win", {{6, 5, '$'}}, 1, "LRLRR1", tooMany},
      {"six moves, the sixth no move at all", {}, 1, "LRLRR?", tooMany},
      {"seven moves, the second wins", {{4, 5, '$'}}, 1, "L1LRLRL", win(2)},
      {"six moves, the first falls", {{5, 6, '#'}}, 1, "1LRLRL", hole},
      {"a win ends the answer before a bad character", {{5, 6, '$'}}, 1, "1?", win(1)},
      {"first move of round 1 wins", {{5, 6, '$'}}, 1, "1", win(1)},
      {"third move of round 2 wins", {{5, 6, '$'}}, 2, "LR1LR", win(8)},
      {"push after the fifth move of round 3 wins", {{5, 6, '>'}, {5, 7, '$'}}, 3, "LRLR1", win(15)},
      {"fifth move of round 40 wins", {{5, 6, '$'}}, 40, "LRLR1", win(200)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Board board = parsedBoard(openField(c.cells), "5 5 R");
    // With five owed, round 2 totals 11, so a win on the third move is 11 - 5 - 1 + 3 = 8, and
    // round 40's fifth move is 200.
    EXPECT_EQ(describe(runMoves(5, 5 * c.round + 1, c.moves, board)), c.expected);
  }
}

TEST(MovesTest, StepsOfOneMoveAreJudgedByTheirCell) {
  // enterCell and pushTo take column, then row. So enterCell(board, 6, 5) enters the wall placed
  // as row 5, column 6.
  const Board board = parsedBoard(openField({{5, 6, 'X'}, {5, 4, '#'}, {6, 5, '$'}, {4, 5, '^'}}), "5 5 R");
  const std::string w = "won";
  EXPECT_EQ(describe(enterCell(board, 6, 5, w)), "5 5 R");  // wall: unchanged
  EXPECT_EQ(describe(enterCell(board, 4, 5, w)), hole);
  EXPECT_EQ(describe(enterCell(board, 5, 6, w)), "won");
  // Entering a belt moves the robot onto it but does not push; the push belongs to applyConveyor.
  EXPECT_EQ(describe(enterCell(board, 5, 4, w)), "5 4 R");  // a belt is entered like a free cell
  // Column 0, row 21 and column 21 each lie outside 1..20, and each counts as off the board.
  EXPECT_EQ(describe(pushTo(board, 0, 5, w)), offBoard);
  EXPECT_EQ(describe(pushTo(board, 5, 21, w)), offBoard);
  EXPECT_EQ(describe(pushTo(board, 21, 0, w)), offBoard);
  // The robot faces R at column 5, and the cell ahead at column 6 is the wall, so the step leaves
  // it in place.
  EXPECT_EQ(describe(stepForward(board, w)), "5 5 R");
  // No belt under the robot: the conveyor phase changes nothing.
  EXPECT_EQ(describe(applyConveyor(board, w)), "5 5 R");
}

TEST(MovesTest, UnknownMoveCharacterIsAnInternalFault) {
  const Board board = parsedBoard(openField(), "5 5 N");
  // Lower case letters, '?', '0', a space and '4' are not move characters, so applying any of them
  // throws.
  for (char m : std::string("l?0 4r")) {
    SCOPED_TRACE(std::string(1, m));
    EXPECT_THROW(applyMove(m, board, win(1)), std::logic_error);
  }
  // Here 'z' is only the second character, inside the five owed, so it is applied and throws. A
  // bad sixth character would give tooMany instead.
  EXPECT_THROW(runMoves(5, 6, "Lz", board), std::logic_error);
}

}  // namespace
}  // namespace kolmar
