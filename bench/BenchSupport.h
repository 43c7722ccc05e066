// What the benchmarks of the game server share: a board whose game never
// ends, and a scratch working directory with that board as a map file.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "support/TempFolder.h"
#include "support/TestBoards.h"

namespace kolmar::bench {

// A robot walled in on all four sides, with belts on the board so that the
// pictures hold escaped cells: the moves 1, 2, 3, Z and L, which every offer
// holds, leave it where it is (turning it left), so its game never ends.
inline std::string walledInBoard() {
  const testsupport::Rows rows =
      testsupport::walledInField({{3, 3, '<'}, {3, 4, '<'}, {3, 5, '>'}, {3, 6, '>'}, {3, 7, '^'}, {3, 8, 'v'}});
  return testsupport::boardText(rows, std::string(testsupport::walledInStart) + "\n");
}

// A scratch working directory for the server: "mapy" with the board as
// "zed.txt", and a plain file named "logy", so that games run without
// writing log files.
class ScratchDirectory {
 public:
  ScratchDirectory() {
    std::filesystem::create_directory("mapy");
    std::ofstream("mapy/zed.txt") << walledInBoard();
    std::ofstream("logy") << "";
  }

 private:
  testsupport::TempWorkingDir workDir_{"dravik-bench"};
};

}  // namespace kolmar::bench
