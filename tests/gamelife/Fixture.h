// Shared helpers of the game life-cycle tests: a clock the test sets, a fresh
// working directory per test (the log folder is relative to it), boards and
// file reading.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/Files.h"
#include "Kolmar/Game/Board.h"
#include "Kolmar/Game/Game.h"
#include "Kolmar/PageTemplate.h"

namespace kolmar::testing {

using testsupport::readFile;

// A clock that stands still until the test moves it.
struct TestClock {
  std::int64_t micros = 1'700'000'000'000'000;  // some moment of 2023

  void advanceMs(std::int64_t ms) { micros += ms * 1000; }
  Clock fn() {
    return [this] { return micros; };
  }
};

inline Board builtInBoard() {
  auto parsed = parseBoard(builtInBoardText);
  EXPECT_TRUE(parsed.hasValue());
  return parsed.value();
}

// An open board of free cells with the treasure at (row, column) and the robot
// at the given start line.
inline Board openBoard(int treasureRow, int treasureColumn, const std::string& start) {
  std::string text;
  for (int row = 1; row <= boardSize; ++row) {
    std::string cells(boardSize, '.');
    if (row == treasureRow) cells[treasureColumn - 1] = '$';
    text += cells + "\n";
  }
  auto parsed = parseBoard(text + start);
  EXPECT_TRUE(parsed.hasValue());
  return parsed.value();
}

// The names in "logy", sorted.
inline std::vector<std::string> logNames() {
  std::vector<std::string> names;
  if (!std::filesystem::is_directory("logy")) return names;
  for (const auto& entry : std::filesystem::directory_iterator("logy")) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Every test runs in a fresh temporary folder, with a clock of its own.
class InTempDir : public testsupport::InTempDir {
 protected:
  // The one log file of the test, by name.
  std::string onlyLog() {
    auto names = logNames();
    EXPECT_EQ(names.size(), 1u);
    return names.empty() ? std::string() : readFile(std::filesystem::path("logy") / names.front());
  }

  TestClock clock;
};

// Sets TZ for one test and restores the old value after.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    const char* old = std::getenv("TZ");
    hadOld_ = old != nullptr;
    if (hadOld_) old_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~ScopedTimeZone() {
    if (hadOld_) {
      ::setenv("TZ", old_.c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  bool hadOld_ = false;
  std::string old_;
};

}  // namespace kolmar::testing
