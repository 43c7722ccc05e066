// The built-in board to the letter: the maze that every player meets before
// a map file is chosen. The other tests take the board from the program.
#include <gtest/gtest.h>

#include <string_view>

#include "Kolmar/Game/Board.h"

namespace kolmar {
namespace {

TEST(BuiltInBoard, IsTheKnownMaze) {
  constexpr std::string_view maze =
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
  static_assert(maze.size() == 426);
  EXPECT_EQ(builtInBoardText, maze);
}

}  // namespace
}  // namespace kolmar
