// Failures: their texts, the one-line failure report, and reading a whole file.
#include "Kolmar/UtilFailures.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "Kolmar/UtilLocale.h"

namespace kolmar {

namespace {

// strerror_r comes in two flavours; both are handled.
[[maybe_unused]] const char* errorText(int result, const char* buffer) {
  // The XSI strerror_r returns 0 and fills buffer; a non-zero result falls back to a fixed text.
  return result == 0 ? buffer : "Unknown error";
}
// The GNU strerror_r returns the text itself, which need not be buffer.
[[maybe_unused]] const char* errorText(const char* result, const char*) { return result; }

std::string describeError(int errorNumber) {
  char buffer[256];
  buffer[0] = '\0';
  // Which helper runs depends on which strerror_r the C library declares; the other one is marked
  // [[maybe_unused]].
  return errorText(strerror_r(errorNumber, buffer, sizeof buffer), buffer);
}

struct KindEntry {
  int errorNumber;
  const char* kind;
};

// The kind word of each error number; numbers not listed are "failed".
constexpr KindEntry kKinds[] = {
    {E2BIG, "resource exhausted"},
    {EACCES, "permission denied"},
    {EADDRINUSE, "resource busy"},
    {EADDRNOTAVAIL, "unsupported operation"},
    {EAFNOSUPPORT, "unsupported operation"},
    {EAGAIN, "resource exhausted"},
    {EALREADY, "already exists"},
    {EBADF, "invalid argument"},
    {EBADMSG, "inappropriate type"},
    {EBUSY, "resource busy"},
    {ECHILD, "does not exist"},
    {ECOMM, "resource vanished"},
    {ECONNABORTED, "failed"},
    {ECONNREFUSED, "does not exist"},
    {ECONNRESET, "resource vanished"},
    {EDEADLK, "resource busy"},
    {EDESTADDRREQ, "invalid argument"},
    {EDOM, "invalid argument"},
    {EDQUOT, "permission denied"},
    {EEXIST, "already exists"},
    {EFAULT, "failed"},
    {EFBIG, "permission denied"},
    {EHOSTDOWN, "does not exist"},
    {EHOSTUNREACH, "does not exist"},
    {EIDRM, "resource vanished"},
    {EILSEQ, "invalid argument"},
    {EINPROGRESS, "already exists"},
    {EINTR, "interrupted"},
    {EINVAL, "invalid argument"},
    {EIO, "hardware fault"},
    {EISCONN, "already exists"},
    {EISDIR, "inappropriate type"},
    {ELOOP, "invalid argument"},
    {EMFILE, "resource exhausted"},
    {EMLINK, "resource exhausted"},
    {EMSGSIZE, "resource exhausted"},
    {EMULTIHOP, "unsupported operation"},
    {ENAMETOOLONG, "invalid argument"},
    {ENETDOWN, "resource vanished"},
    {ENETRESET, "resource vanished"},
    {ENETUNREACH, "does not exist"},
    {ENFILE, "resource exhausted"},
    {ENOBUFS, "resource exhausted"},
    {ENODATA, "does not exist"},
    {ENODEV, "unsupported operation"},
    {ENOENT, "does not exist"},
    {ENOEXEC, "invalid argument"},
    {ENOLCK, "resource exhausted"},
    {ENOLINK, "resource vanished"},
    {ENOMEM, "resource exhausted"},
    {ENOMSG, "does not exist"},
    {ENONET, "does not exist"},
    {ENOPROTOOPT, "unsupported operation"},
    {ENOSPC, "resource exhausted"},
    {ENOSR, "resource exhausted"},
    {ENOSTR, "invalid argument"},
    {ENOSYS, "unsupported operation"},
    {ENOTBLK, "invalid argument"},
    {ENOTCONN, "invalid argument"},
    {ENOTDIR, "inappropriate type"},
    {ENOTEMPTY, "unsatisified constraints"},
    {ENOTSOCK, "invalid argument"},
    {ENOTTY, "illegal operation"},
    {ENXIO, "does not exist"},
    {EOPNOTSUPP, "unsupported operation"},
    {EPERM, "permission denied"},
    {EPFNOSUPPORT, "unsupported operation"},
    {EPIPE, "resource vanished"},
    {EPROTO, "protocol error"},
    {EPROTONOSUPPORT, "protocol error"},
    {EPROTOTYPE, "protocol error"},
    {ERANGE, "unsupported operation"},
    {EREMCHG, "resource vanished"},
    {EREMOTE, "illegal operation"},
    {EROFS, "permission denied"},
    {ESHUTDOWN, "illegal operation"},
    {ESOCKTNOSUPPORT, "unsupported operation"},
    {ESPIPE, "unsupported operation"},
    {ESRCH, "does not exist"},
    {ESRMNT, "unsatisified constraints"},
    {ESTALE, "resource vanished"},
    {ETIME, "timeout"},
    {ETIMEDOUT, "timeout"},
    {ETOOMANYREFS, "resource exhausted"},
    {ETXTBSY, "resource busy"},
    {EUSERS, "resource exhausted"},
    {EXDEV, "unsupported operation"},
};

}  // namespace

// A linear scan over the table. An error number missing from it, including 0, gives "failed".
std::string errorKind(int errorNumber) {
  for (const KindEntry& entry : kKinds) {
    if (entry.errorNumber == errorNumber) return entry.kind;  // the first entry wins
  }
  return "failed";
}

std::string failureText(const std::string& name, const std::string& operation, int errorNumber) {
  std::string text;
  // Each piece appears only when it is non-empty: name "a", no operation and ENOENT give "a: does
  // not exist" followed by the description.
  if (!name.empty()) text += name + ": ";
  if (!operation.empty()) text += operation + ": ";
  text += errorKind(errorNumber);
  const std::string description = describeError(errorNumber);
  if (!description.empty()) text += " (" + description + ")";
  return text;
}

SystemFailure::SystemFailure(std::string name, std::string operation, int errorNumber)
    : Failure(failureText(name, operation, errorNumber)), errorNumber_(errorNumber) {}

// Descriptor 7 gives "<socket: 7>".
std::string socketName(int fd) { return "<socket: " + std::to_string(fd) + ">"; }

void reportError(std::string_view message, std::string_view failureText) {
  std::string line;
  line.reserve(message.size() + failureText.size() + 3);
  // One buffer holds the whole line, newline included, so it is handed to write as a unit.
  line.append(message).append(": ").append(failureText).push_back('\n');
  // The line is encoded for the locale's character set before it is written.
  const std::string bytes = encodeForLocaleLossy(line);
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  // Partial writes advance data and shrink left until nothing remains; EINTR repeats the same
  // write.
  while (left > 0) {
    const ssize_t written = ::write(STDERR_FILENO, data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      // Reaches no one: standard error itself failed, and every caller drops it.
      throw SystemFailure("<stderr>", "write", errno);
    }
    data += written;
    left -= static_cast<std::size_t>(written);
  }
}

void reportError(std::string_view message, const std::exception& failure) {
  reportError(message, std::string_view(failure.what()));
}

std::string readFileBytes(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  // The failure is named by the file's path and carries the fixed word operation::openFile.
  if (fd < 0) throw SystemFailure(path, operation::openFile, errno);
  std::string content;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      // errno is copied before close can change it.
      const int error = errno;
      ::close(fd);
      throw SystemFailure(path, operation::readFile, error);
    }
    // End of file: content holds every byte read, possibly none.
    if (got == 0) break;
    content.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return content;
}

}  // namespace kolmar
