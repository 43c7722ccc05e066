// Temporary folders for tests and benchmarks (no test framework needed).
#pragma once

#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace testsupport {

// A fresh, empty folder under the system's temporary folder, named after
// `prefix`; removed with everything in it when the object goes. Throws
// std::system_error when no folder can be made.
class TempFolder {
 public:
  explicit TempFolder(std::string_view prefix = "dravik-test") {
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::system_error(errno, std::generic_category(), "mkdtemp");
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A fresh temporary folder as the working directory for the object's
// lifetime; then the previous working directory again, and the folder
// removed. Throws std::system_error as TempFolder does.
class TempWorkingDir {
 public:
  explicit TempWorkingDir(std::string_view prefix = "dravik-test")
      : previous_(std::filesystem::current_path()), folder_(prefix) {
    std::filesystem::current_path(folder_.path());
  }
  ~TempWorkingDir() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
  }
  TempWorkingDir(const TempWorkingDir&) = delete;
  TempWorkingDir& operator=(const TempWorkingDir&) = delete;

  const std::filesystem::path& path() const { return folder_.path(); }

 private:
  std::filesystem::path previous_;
  TempFolder folder_;
};

}  // namespace testsupport
