// The board that new games use when no board file is named.
#include "Kolmar/Game/Board.h"

namespace kolmar {

// Free cells, walls and the treasure in the far corner; the robot starts in
// the top left corner heading right.
const std::string_view builtInBoardText =
    ".X.....X.......X....\n"
    ".X.X.X.X.XXXXX.X.XXX\n"
    "...X...X.....X.X...X\n"
    ".XXX.X.XXX.X.X.X.XXX\n"
    ".............X.X....\n"
    "XXXX.X.X.XXX.X.XXX.X\n"
    ".............X......\n"
    "XX.X.XXX.XXXXX.X.X.X\n"
    ".X...X.X...X...X....\n"
    ".XXX.X.XXXXX.X.XXX.X\n"
    ".....X.X...X.X......\n"
    "XXXX.X.X.X.X.XXX.X.X\n"
    ".....X...X.X.X.X....\n"
    ".X.XXX.X.XXX.XXX.X.X\n"
    ".....X.X.X...X....XX\n"
    ".X.X.X.X.X.XXXXXXX.X\n"
    ".....X.....X........\n"
    ".XXX.XXX.X.X.X.X.X.X\n"
    "...X...X.......X...X\n"
    ".XXXXX.XXX.X.XXXXX.$\n"
    "1 1 R\n";

const Board& builtInBoard() {
  static const Board board = [] {
    Outcome<Board> parsed = parseBoard(builtInBoardText);
    if (!parsed.hasValue()) throw Failure(parsed.message());
    return parsed.value();
  }();
  return board;
}

}  // namespace kolmar
