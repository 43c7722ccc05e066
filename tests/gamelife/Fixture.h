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

#include "Kolmar/Game/Board.h"
#include "Kolmar/Game/Game.h"
#include "Kolmar/PageTemplate.h"

namespace kolmar::testing {

// A clock that stands still until the test moves it, and counts its readings.
struct TestClock {
  std::int64_t micros = 1'700'000'000'000'000;  // some moment of 2023
  int reads = 0;

  void advanceMs(std::int64_t ms) { micros += ms * 1000; }
  Clock fn() {
    return [this] {
      ++reads;
      return micros;
    };
  }
};

inline Board builtInBoard() {
  auto parsed = parseBoard(defaultBoard);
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

inline std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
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

// Every test runs in a fresh temporary folder and returns to the old one after.
class InTempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    std::string pattern = (std::filesystem::temp_directory_path() / "gamelife-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    std::filesystem::current_path(previous_);
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  // The one log file of the test, by name.
  std::string onlyLog() {
    auto names = logNames();
    EXPECT_EQ(names.size(), 1u);
    return names.empty() ? std::string() : readFile(std::filesystem::path("logy") / names.front());
  }

  TestClock clock;

 private:
  std::filesystem::path previous_;
  std::filesystem::path dir_;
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
