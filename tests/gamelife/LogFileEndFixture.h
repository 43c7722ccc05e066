// The fixture of the tests of the end of the process for log text kept while
// no descriptor was free: a fresh "logy", files whose text is kept, and the
// end itself, run on a thread of its own so that a test can see it hang.
#pragma once

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "Kolmar/Game/LogFile.h"
#include "gamelife/Fixture.h"
#include "support/Wait.h"

namespace kolmar::testing {

// A log file whose text `text` finds no descriptor: kept, and the file not
// yet created. Call it while every descriptor is taken.
inline std::shared_ptr<LogFile> keptFile(const std::string& path, const std::string& text) {
  std::shared_ptr<LogFile> file = LogFile::create(path);
  EXPECT_TRUE(file && file->append(text));
  return file;
}

class LogFileEnd : public InTempDir {
 protected:
  void SetUp() override {
    InTempDir::SetUp();
    std::filesystem::create_directory("logy");
  }
  // The next test starts with retries running again.
  void TearDown() override {
    reopenLogRetriesForTesting();
    InTempDir::TearDown();
  }

  // The end of the process, begun on a thread of its own: what it reports,
  // once it returns. The thread holds only what it shares with the future.
  static std::future<UnwrittenLogs> beginEndOfProcess(std::chrono::milliseconds bound) {
    auto result = std::make_shared<std::promise<UnwrittenLogs>>();
    std::future<UnwrittenLogs> returned = result->get_future();
    std::thread([bound, result] { result->set_value(writeKeptLogTextBeforeExit(bound)); }).detach();
    return returned;
  }

  // What the end reports, or nothing when it has not returned long after
  // `bound`.
  static std::optional<UnwrittenLogs> endOfProcess(std::chrono::milliseconds bound) {
    std::future<UnwrittenLogs> returned = beginEndOfProcess(bound);
    const auto cap = std::min<std::chrono::milliseconds>(bound, std::chrono::minutes(1)) + testsupport::kDefaultWait;
    if (returned.wait_for(cap) != std::future_status::ready) return std::nullopt;
    return returned.get();
  }
};

}  // namespace kolmar::testing
