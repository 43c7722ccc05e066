// Small board builders for the game tests: a field of free cells with a few
// cells placed by hand.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Kolmar/Game/Board.h"

namespace kolmar::testing {

struct Cell {
  int row;
  int column;
  char terrain;
};

// Twenty rows of "." with the given cells placed; the treasure lies in row 20,
// column 20 unless a cell places it elsewhere.
inline std::vector<std::string> fieldRows(const std::vector<Cell>& cells) {
  std::vector<std::string> rows(boardSize, std::string(boardSize, '.'));
  bool treasure = false;
  for (const Cell& c : cells) treasure = treasure || c.terrain == '$';
  if (!treasure) rows[boardSize - 1][boardSize - 1] = '$';
  for (const Cell& c : cells) rows[c.row - 1][c.column - 1] = c.terrain;
  return rows;
}

// The rows, each ended by "\n", then the start line as given.
inline std::string boardText(const std::vector<std::string>& rows, const std::string& startLine) {
  std::string text;
  for (const std::string& row : rows) text += row + "\n";
  return text + startLine;
}

// A parsed board; fails the test when the text is refused.
inline Board boardOf(const std::vector<Cell>& cells, int column, int row, char heading) {
  std::string start = std::to_string(column) + " " + std::to_string(row) + " " + heading;
  Outcome<Board> parsed = parseBoard(boardText(fieldRows(cells), start));
  EXPECT_TRUE(parsed.hasValue()) << parsed.message();
  return parsed.value();
}

}  // namespace kolmar::testing
