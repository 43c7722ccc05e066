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
MoveOutcome applyMove(char move, const Board& board, const std::string& win);
MoveOutcome applyConveyor(const Board& board, const std::string& win);
MoveOutcome stepForward(const Board& board, const std::string& win);
MoveOutcome enterCell(const Board& board, int column, int row, const std::string& win);
MoveOutcome pushTo(const Board& board, int column, int row, const std::string& win);

}  // namespace kolmar
