// Boards for tests and benchmarks, built from rows of cells: the text of a
// map file, the board the program reads from it, or a board made straight
// from the rows. Needs no test framework.
//
//   const Rows rows = openField({{1, 3, '$'}, {2, 1, '#'}});  // treasure, hole
//   writeFile(dir / "mapy" / "kratka.txt", boardText(rows, "1 1 R\n"));
//   const kolmar::Board board = parsedBoard(walledInField(), walledInStart);
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Kolmar/Game/Board.h"

namespace testsupport {

// A board's twenty rows of twenty cells, the top row first.
using Rows = std::vector<std::string>;

// One cell to place: row and column from 1, and its terrain character.
struct Cell {
  int row;
  int column;
  char terrain;
};

// Twenty rows of free cells and nothing else: without a treasure, no map file
// may hold them as they are.
inline Rows freeField() { return Rows(kolmar::boardSize, std::string(kolmar::boardSize, '.')); }

// Twenty rows of free cells with `cells` placed on them; the treasure lies in
// row 20, column 20 unless one of `cells` is the treasure.
inline Rows openField(const std::vector<Cell>& cells = {}) {
  constexpr int size = kolmar::boardSize;
  Rows rows = freeField();
  bool treasurePlaced = false;
  for (const Cell& cell : cells) treasurePlaced = treasurePlaced || cell.terrain == '$';
  if (!treasurePlaced) rows[size - 1][size - 1] = '$';
  for (const Cell& cell : cells) rows[cell.row - 1][cell.column - 1] = cell.terrain;
  return rows;
}

// An open field with walls on the four sides of row 10, column 10 and
// `cells` placed as well. A robot started there (walledInStart) is stopped by
// every forward and backward move, so any answer of offered moves leaves it
// in its cell and its game goes on round after round.
inline Rows walledInField(const std::vector<Cell>& cells = {}) {
  std::vector<Cell> all = {{9, 10, 'X'}, {11, 10, 'X'}, {10, 9, 'X'}, {10, 11, 'X'}};
  all.insert(all.end(), cells.begin(), cells.end());
  return openField(all);
}
inline constexpr std::string_view walledInStart = "10 10 N";

// The start line "column row heading", e.g. "1 1 R".
inline std::string startLine(int column, int row, char heading) {
  return std::to_string(column) + " " + std::to_string(row) + " " + heading;
}

// The text of a map file: every row ended by "\n", then `start` as given
// (with its own line end or without one).
inline std::string boardText(const Rows& rows, std::string_view start) {
  std::string text;
  for (const std::string& row : rows) text += row + "\n";
  return text += start;
}

// The rows of a board's text: its lines up to the start line.
inline Rows rowsOf(std::string_view text) {
  Rows rows;
  for (int row = 0; row < kolmar::boardSize; ++row) {
    const std::size_t end = text.find('\n');
    rows.emplace_back(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return rows;
}

// The board the program reads from that text; throws std::runtime_error
// with the program's message when it refuses the text.
inline kolmar::Board parsedBoard(const Rows& rows, std::string_view start) {
  const kolmar::Outcome<kolmar::Board> parsed = kolmar::parseBoard(boardText(rows, start));
  if (!parsed.hasValue()) throw std::runtime_error("test board refused: " + parsed.message());
  return parsed.value();
}

// A board made straight from the rows, unchecked, for pictures of boards that
// no map file could hold; missing rows and cells are free. The robot stands
// at (`column`, `row`) with heading `dir` (0 up, 1 right, 2 down, 3 left).
inline kolmar::Board uncheckedBoard(const Rows& rows, int column, int row, int dir) {
  auto grid = std::make_shared<kolmar::Grid>();
  grid->fill('.');
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (std::size_t c = 0; c < rows[r].size(); ++c) (*grid)[r * kolmar::boardSize + c] = rows[r][c];
  }
  return kolmar::Board{grid, column, row, dir};
}

}  // namespace testsupport
