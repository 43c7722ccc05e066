// Files in tests: reading and writing one whole, the files of a folder, and a
// fixture that gives each test a fresh temporary working directory (the
// server's "mapy" and "logy" are relative to it).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "support/TempFolder.h"

namespace testsupport {

// The file's bytes; empty when it cannot be read.
inline std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Writes `content` as the whole file, making the folders on its path first.
inline void writeFile(const std::filesystem::path& path, std::string_view content) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// Every entry of `folder` by name (sorted) with its content; nothing when
// the folder does not exist.
inline std::map<std::string, std::string> filesIn(const std::filesystem::path& folder) {
  std::map<std::string, std::string> files;
  std::error_code error;
  for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
    files[entry->path().filename().string()] = readFile(entry->path());
  }
  return files;
}

// Every test runs in a fresh temporary folder, removed after it, and returns
// to the old working directory.
class InTempDir : public ::testing::Test {
 protected:
  void SetUp() override { workDir_.emplace(); }
  void TearDown() override { workDir_.reset(); }

 private:
  std::optional<TempWorkingDir> workDir_;
};

}  // namespace testsupport
