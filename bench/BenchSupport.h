// What the benchmarks of the game server share: a board whose game never
// ends, and a scratch working directory with that board as a map file.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace kolmar::bench {

// A robot walled in on all four sides, with belts on the board so that the
// pictures hold escaped cells: the moves 1, 2, 3, Z and L, which every offer
// holds, leave it where it is (turning it left), so its game never ends.
inline std::string walledInBoard() {
  std::string text;
  for (int row = 1; row <= 20; ++row) {
    std::string cells(20, '.');
    if (row == 9 || row == 11) cells[9] = 'X';
    if (row == 10) cells[8] = cells[10] = 'X';
    if (row == 3) cells.replace(2, 6, "<<>>^v");
    if (row == 20) cells[19] = '$';
    text += cells + "\n";
  }
  return text + "10 10 N\n";
}

// A scratch working directory for the server: "mapy" with the board as
// "zed.txt", and a plain file named "logy", so that games run without
// writing log files.
class ScratchDirectory {
 public:
  ScratchDirectory() : previous_(std::filesystem::current_path()) {
    char pattern[] = "/tmp/dravik-bench-XXXXXX";
    path_ = ::mkdtemp(pattern);
    std::filesystem::create_directory(path_ / "mapy");
    std::ofstream(path_ / "mapy" / "zed.txt") << walledInBoard();
    std::ofstream(path_ / "logy") << "";
    std::filesystem::current_path(path_);
  }
  ~ScratchDirectory() {
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(path_);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

 private:
  std::filesystem::path previous_;
  std::filesystem::path path_;
};

}  // namespace kolmar::bench
