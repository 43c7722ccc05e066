// The move rules: an answer played on a board, move by move, each move
// followed by the conveyor phase.
#pragma once

#include <string>
#include <string_view>

#include "Kolmar/Game/Board.h"

namespace kolmar {

// A message ends the game; a Board goes on.
using MoveOutcome = Outcome<Board>;

// Plays `moves` (characters of "123ZLR") owing `n` more moves; the win message
// of a move counts total - n moves.
MoveOutcome runMoves(int n, int total, std::string_view moves, const Board& board);
// One move (a character of "123ZLR") without the conveyor phase: the board
// after it, or the message that ends the game (`win` on the treasure).
// Raises std::logic_error for any other character.
MoveOutcome applyMove(char move, const Board& board, const std::string& win);
// The conveyor phase: a belt under the robot pushes it one cell, judged like
// a step into that cell; off a belt, the board unchanged.
MoveOutcome applyConveyor(const Board& board, const std::string& win);
// One cell forward in the robot's heading, judged by enterCell.
MoveOutcome stepForward(const Board& board, const std::string& win);
// The robot entering (column, row): off the board or into a hole ends the
// game, the treasure gives `win`, a wall leaves the board unchanged, any
// other cell moves the robot there.
MoveOutcome enterCell(const Board& board, int column, int row, const std::string& win);
// A belt's push to (column, row): the same judgment as enterCell.
MoveOutcome pushTo(const Board& board, int column, int row, const std::string& win);

}  // namespace kolmar
