// The board: a 20 x 20 maze with the robot's cell and heading, and its text form.
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

#include "Kolmar/Util.h"

namespace kolmar {

inline constexpr int boardSize = 20;
// Terrain: free, wall, hole, treasure, belts pushing left, right, up, down.
inline constexpr std::string_view boardChars = ".X#$<>^v";
// Heading letters, indexed by `dir`: up, right, down, left.
inline constexpr std::string_view directionChars = "NRDL";

// 400 terrain characters, row by row (row 1 column 1 first). Never changes once
// built, so every board of one game shares it.
using Grid = std::array<char, boardSize * boardSize>;

struct Board {
  std::shared_ptr<const Grid> grid;
  std::int32_t x = 1;    // column, 1..20
  std::int32_t y = 1;    // row, 1..20
  std::int32_t dir = 0;  // index into directionChars

  // The terrain at (row, column), both 1..20.
  char at(int row, int column) const { return (*grid)[(row - 1) * boardSize + (column - 1)]; }
  friend bool operator==(const Board& a, const Board& b) {
    return a.x == b.x && a.y == b.y && a.dir == b.dir && (a.grid == b.grid || *a.grid == *b.grid);
  }
};

// Reads and validates a board text; the message names the first fault.
Outcome<Board> parseBoard(std::string_view text);

// The written form: 20 rows each ended by "\n", then "x y H" without a line end.
void showBoard(std::string& out, const Board& board);
std::string showBoard(const Board& board);
std::ostream& operator<<(std::ostream& os, const Board& board);

// The built-in board's text: 20 rows and the start line "1 1 R", 426 characters.
extern const std::string_view builtInBoardText;
// The board of builtInBoardText, read once, for new games when no board file
// is named. Raises a Failure with the board message if the text does not read.
const Board& builtInBoard();

}  // namespace kolmar
