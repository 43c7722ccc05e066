// The open descriptors of a process, as /proc shows them, and a test's own
// descriptor limit and supply.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <string>
#include <vector>

namespace testsupport {

// Each open descriptor of the process (::getpid() for the test itself) with
// what it refers to: "socket:[inode]", "pipe:[inode]", a path, ... Empty when
// the process is gone. For the test's own process the list holds the
// descriptor that reads it as well, every time alike.
std::map<int, std::string> openDescriptors(pid_t pid);

// The process may open `limit` descriptors while this lives.
class ScopedOpenFileLimit {
 public:
  explicit ScopedOpenFileLimit(rlim_t limit) {
    EXPECT_EQ(getrlimit(RLIMIT_NOFILE, &saved_), 0);
    rlimit lowered = saved_;
    lowered.rlim_cur = limit;
    EXPECT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
  }
  ~ScopedOpenFileLimit() { setrlimit(RLIMIT_NOFILE, &saved_); }

 private:
  rlimit saved_{};
};

// Holds every descriptor the process may still open, until released.
class AllDescriptorsTaken {
 public:
  AllDescriptorsTaken() { takeTheRest(); }
  ~AllDescriptorsTaken() { release(); }
  // Takes the descriptors that have come free since.
  void takeTheRest() {
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) fds_.push_back(fd);
    EXPECT_EQ(errno, EMFILE);
  }
  void releaseOne() {
    ASSERT_FALSE(fds_.empty());
    ::close(fds_.back());
    fds_.pop_back();
  }
  void release() {
    for (int fd : fds_) ::close(fd);
    fds_.clear();
  }

 private:
  std::vector<int> fds_;
};

}  // namespace testsupport
