// The move rules: single steps judged by the cell they enter, moves made of
// steps or turns, and one conveyor push after every move.
#include "Kolmar/Game/Moves.h"

#include <stdexcept>
#include <string>

namespace kolmar {

namespace {

const char* const offBoardMessage = "Chyba: Tobik vyjel mimo hraci plochu.";
const char* const holeMessage = "Chyba: Tobik spadl do diry.";
const char* const tooFewMessage = "Chyba: Mene nez 5 pohybu a Tobik nedorazil do cile.";
const char* const tooManyMessage = "Chyba: Vice nez 5 pohybu.";

// Forward step per heading N, R, D, L.
constexpr int rowDelta[4] = {-1, 0, 1, 0};
constexpr int colDelta[4] = {0, 1, 0, -1};

std::string winMessage(int moveNumber) {
  return "Vyhrali jste za " + std::to_string(moveNumber) + " pohybu.";
}

Board turned(const Board& board, int dir) {
  Board next = board;
  next.dir = dir;
  return next;
}

}  // namespace

// The run ends without a message only when `n` reaches zero exactly as `moves` runs out. If moves
// remain at zero, there are too many, and if moves run out first, there are too few.
MoveOutcome runMoves(int n, int total, std::string_view moves, const Board& board) {
  Board current = board;
  for (;; --n) {
    if (n == 0) {
      if (moves.empty()) return MoveOutcome::value(current);
      return MoveOutcome::message(tooManyMessage);
    }
    if (moves.empty()) return MoveOutcome::message(tooFewMessage);

    // The win text is built before the move, since the treasure can be reached by the move's own
    // steps or by the conveyor push after it.
    const std::string win = winMessage(total - n);
    MoveOutcome moved = applyMove(moves.front(), current, win);
    // A message (hole, off the board, treasure) ends the run at once, and the conveyor phase is
    // skipped.
    if (!moved.hasValue()) return moved;
    MoveOutcome pushed = applyConveyor(moved.value(), win);
    if (!pushed.hasValue()) return pushed;
    current = pushed.value();
    // A move is consumed only after both phases leave a board.
    moves.remove_prefix(1);
  }
}

MoveOutcome applyMove(char move, const Board& board, const std::string& win) {
  switch (move) {
    case '1':
    case '2':
    // Each digit move is that many single steps, stopped at the first message: for '3' the loop
    // makes up to two more steps after the first. A wall leaves the board as it was, so the later
    // steps bump into it again.
    case '3': {
      MoveOutcome step = stepForward(board, win);
      for (int i = 1; i < move - '0' && step.hasValue(); ++i) step = stepForward(step.value(), win);
      return step;
    }
    case 'Z':
      // 'Z' enters the cell behind the robot by subtracting the heading's deltas, and the heading
      // stays the same.
      return enterCell(board, board.x - colDelta[board.dir], board.y - rowDelta[board.dir], win);
    case 'L':
      // Adding 3 modulo 4 turns left and keeps the heading in 0..3, so heading 0 becomes 3.
      return MoveOutcome::value(turned(board, (board.dir + 3) % 4));
    case 'R':
      return MoveOutcome::value(turned(board, (board.dir + 1) % 4));
    default:
      throw std::logic_error(std::string("move character outside \"123ZLR\": ") + move);
  }
}

MoveOutcome applyConveyor(const Board& board, const std::string& win) {
  switch (board.at(board.y, board.x)) {
    case '^': return pushTo(board, board.x, board.y - 1, win);
    case 'v': return pushTo(board, board.x, board.y + 1, win);
    case '<': return pushTo(board, board.x - 1, board.y, win);
    case '>': return pushTo(board, board.x + 1, board.y, win);
    // Only one push is made per move: a belt that pushes onto another belt does not push again
    // until after the next move.
    default: return MoveOutcome::value(board);
  }
}

MoveOutcome stepForward(const Board& board, const std::string& win) {
  return enterCell(board, board.x + colDelta[board.dir], board.y + rowDelta[board.dir], win);
}

MoveOutcome enterCell(const Board& board, int column, int row, const std::string& win) {
  // The column is tested before the row, and the grid only once both are on the board.
  if (column < 1 || column > boardSize) return MoveOutcome::message(offBoardMessage);
  if (row < 1 || row > boardSize) return MoveOutcome::message(offBoardMessage);
  switch (board.at(row, column)) {
    // A wall leaves the robot where it stands without ending the game.
    case 'X': return MoveOutcome::value(board);
    case '#': return MoveOutcome::message(holeMessage);
    case '$': return MoveOutcome::message(win);
    default: {
      Board next = board;
      next.x = column;
      next.y = row;
      return MoveOutcome::value(next);
    }
  }
}

// A push is judged exactly like a step into the same cell.
MoveOutcome pushTo(const Board& board, int column, int row, const std::string& win) {
  return enterCell(board, column, row, win);
}

}  // namespace kolmar
