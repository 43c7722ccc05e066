// Shared helpers of the game life-cycle tests: a clock the test sets, a fresh
// working directory per test (the log folder is relative to it), boards and
// the log files.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/Files.h"
#include "support/TestBoards.h"
#include "support/TimeZone.h"
#include "Kolmar/Game/Board.h"
#include "Kolmar/Game/Game.h"

namespace kolmar::testing {

using testsupport::filesIn;
using testsupport::openField;
using testsupport::parsedBoard;
using testsupport::readFile;
using testsupport::ScopedTimeZone;

// A clock that stands still until the test moves it.
struct TestClock {
  std::int64_t micros = 1'700'000'000'000'000;  // some moment of 2023

  void advanceMs(std::int64_t ms) { micros += ms * 1000; }
  Clock fn() {
    return [this] { return micros; };
  }
};

// A bound on the end's wait for kept log text that only a hang reaches.
inline constexpr std::chrono::milliseconds kNoBound = std::chrono::hours(1);

// The names in "logy", sorted.
inline std::vector<std::string> logNames() {
  std::vector<std::string> names;
  for (const auto& [name, content] : filesIn("logy")) names.push_back(name);
  return names;
}

// Every test runs in a fresh temporary folder, with a clock of its own.
class InTempDir : public testsupport::InTempDir {
 protected:
  // The one log file of the test, by name.
  std::string onlyLog() {
    const auto files = filesIn("logy");
    EXPECT_EQ(files.size(), 1u);
    return files.empty() ? std::string() : files.begin()->second;
  }

  TestClock clock;
};

}  // namespace kolmar::testing
