// The open descriptors of a process, as /proc shows them.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>

namespace testsupport {

// Each open descriptor of the process (::getpid() for the test itself) with
// what it refers to: "socket:[inode]", "pipe:[inode]", a path, ... Empty when
// the process is gone. For the test's own process the list holds the
// descriptor that reads it as well, every time alike.
std::map<int, std::string> openDescriptors(pid_t pid);

}  // namespace testsupport
