/*
 * Lists the open descriptors of a process by walking /proc/PID/fd and reading each entry's link. A
 * missing or unreadable folder ends the walk, and the result holds what was gathered so far.
 */
#include "support/Descriptors.h"

#include <filesystem>

namespace testsupport {

std::map<int, std::string> openDescriptors(pid_t pid) {
  std::map<int, std::string> descriptors;
  std::error_code error;
  for (std::filesystem::directory_iterator entry("/proc/" + std::to_string(pid) + "/fd", error), end;
       !error && entry != end; entry.increment(error)) {
    std::error_code linkError;
    const std::string target = std::filesystem::read_symlink(entry->path(), linkError).string();
    // A link that cannot be read still records its descriptor, with an empty target.
    descriptors[std::stoi(entry->path().filename().string())] = linkError ? std::string() : target;
  }
  return descriptors;
}

}  // namespace testsupport
