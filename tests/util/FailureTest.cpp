// Failure texts and the one-line failure report.
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "Kolmar/Util.h"
#include "support/TempFolder.h"

namespace kolmar {
namespace {

TEST(SystemFailure, TextFromItsPieces) {
  EXPECT_STREQ(SystemFailure("mapy/x", "openFile", ENOENT).what(),
               "mapy/x: openFile: does not exist (No such file or directory)");
  EXPECT_STREQ(SystemFailure("", "bind", EADDRINUSE).what(), "bind: resource busy (Address already in use)");
  EXPECT_STREQ(SystemFailure("mapy/d", "hGetContents", EISDIR).what(),
               "mapy/d: hGetContents: inappropriate type (Is a directory)");
  EXPECT_STREQ(SystemFailure("f", "", EACCES).what(), "f: permission denied (Permission denied)");
  EXPECT_STREQ(SystemFailure("", "", EPIPE).what(), "resource vanished (Broken pipe)");
  EXPECT_STREQ(SystemFailure(socketName(7), "hPutBuf", ECONNRESET).what(),
               "<socket: 7>: hPutBuf: resource vanished (Connection reset by peer)");
  EXPECT_EQ(SystemFailure("a", "b", ENOENT).errorNumber(), ENOENT);
}

TEST(SystemFailure, IsAFailure) {
  try {
    throw SystemFailure("x", "openFile", ENOENT);
  } catch (const Failure& f) {
    EXPECT_STREQ(f.what(), "x: openFile: does not exist (No such file or directory)");
  }
}

TEST(ErrorKind, Words) {
  const struct {
    int errorNumber;
    const char* kind;
  } cases[] = {
      {EEXIST, "already exists"},
      {ENOENT, "does not exist"},
      {ECONNREFUSED, "does not exist"},
      {EADDRINUSE, "resource busy"},
      {EBUSY, "resource busy"},
      {EMFILE, "resource exhausted"},
      {ENOSPC, "resource exhausted"},
      {EAGAIN, "resource exhausted"},
      {ENOMEM, "resource exhausted"},
      {EACCES, "permission denied"},
      {EPERM, "permission denied"},
      {EROFS, "permission denied"},
      {EISDIR, "inappropriate type"},
      {ENOTDIR, "inappropriate type"},
      {EINVAL, "invalid argument"},
      {EILSEQ, "invalid argument"},
      {ENAMETOOLONG, "invalid argument"},
      {ELOOP, "invalid argument"},
      {ENOTEMPTY, "unsatisified constraints"},
      {ENOTTY, "illegal operation"},
      {EXDEV, "unsupported operation"},
      {ENOSYS, "unsupported operation"},
      {EPIPE, "resource vanished"},
      {ECONNRESET, "resource vanished"},
      {EPROTO, "protocol error"},
      {EIO, "hardware fault"},
      {ETIMEDOUT, "timeout"},
      {EINTR, "interrupted"},
      {0, "failed"},
      {99999, "failed"},
  };
  for (const auto& c : cases) EXPECT_EQ(errorKind(c.errorNumber), c.kind) << c.errorNumber;
}

TEST(SocketName, Form) {
  EXPECT_EQ(socketName(5), "<socket: 5>");
  EXPECT_EQ(socketName(123), "<socket: 123>");
}

TEST(Failure, TextIsTheMessage) {
  EXPECT_STREQ(Failure("Nelze nacist seed.").what(), "Nelze nacist seed.");
  EXPECT_STREQ(Failure("").what(), "");
}

// Captures what is written to fd 2 while it is alive.
class StderrCapture {
 public:
  StderrCapture() {
    EXPECT_EQ(::pipe(fds_), 0);
    saved_ = ::dup(STDERR_FILENO);
    ::dup2(fds_[1], STDERR_FILENO);
    ::close(fds_[1]);
    reader_ = std::thread([this] {
      char buffer[4096];
      ssize_t n;
      while ((n = ::read(fds_[0], buffer, sizeof buffer)) > 0) {
        text_.append(buffer, static_cast<std::size_t>(n));
        ++reads_;
      }
    });
  }
  ~StderrCapture() { finish(); }
  std::string finish() {
    if (saved_ >= 0) {
      ::dup2(saved_, STDERR_FILENO);
      ::close(saved_);
      saved_ = -1;
      reader_.join();
      ::close(fds_[0]);
    }
    return text_;
  }

 private:
  int fds_[2] = {-1, -1};
  int saved_ = -1;
  std::thread reader_;
  std::string text_;
  int reads_ = 0;
};

TEST(ReportError, WritesOneLine) {
  StderrCapture capture;
  reportError("Pri behu serveru doslo k chybe", Failure("Nelze nacist seed."));
  EXPECT_EQ(capture.finish(), "Pri behu serveru doslo k chybe: Nelze nacist seed.\n");
}

TEST(ReportError, UserInterrupt) {
  StderrCapture capture;
  reportError("Pri behu serveru doslo k chybe", std::string_view("user interrupt"));
  EXPECT_EQ(capture.finish(), "Pri behu serveru doslo k chybe: user interrupt\n");
}

TEST(ReportError, SystemFailureText) {
  StderrCapture capture;
  reportError("Pri behu serveru doslo k chybe", SystemFailure("", "bind", EADDRINUSE));
  EXPECT_EQ(capture.finish(), "Pri behu serveru doslo k chybe: bind: resource busy (Address already in use)\n");
}

TEST(ReportError, LinesOfThreadsDoNotInterleave) {
  const std::string message = "Pri zpracovani pozadavku doslo k chybe (ale server bude dal bezet)";
  const int threads = 8;
  const int perThread = 50;
  StderrCapture capture;
  {
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
      workers.emplace_back([&, t] {
        const std::string text(200, static_cast<char>('a' + t));
        for (int i = 0; i < perThread; ++i) reportError(message, Failure(text));
      });
    }
    for (auto& w : workers) w.join();
  }
  const std::string all = capture.finish();
  std::size_t start = 0;
  int lines = 0;
  while (start < all.size()) {
    const std::size_t end = all.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    const std::string line = all.substr(start, end - start);
    ASSERT_EQ(line.size(), message.size() + 2 + 200) << line;
    EXPECT_EQ(line.substr(0, message.size() + 2), message + ": ");
    const char c = line[message.size() + 2];
    EXPECT_EQ(line.substr(message.size() + 2), std::string(200, c));
    ++lines;
    start = end + 1;
  }
  EXPECT_EQ(lines, threads * perThread);
}

class TempFolder : public ::testing::Test {
 protected:
  testsupport::TempFolder folder_{"util_tests"};
  std::string dir_ = folder_.path().string();
};

TEST_F(TempFolder, ReadFileBytes) {
  const std::string path = dir_ + "/f";
  std::string content = "line\r\n\xE9";
  content.push_back('\0');
  content += std::string(200000, 'z');
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
  ::close(fd);
  EXPECT_EQ(readFileBytes(path), content);
}

TEST_F(TempFolder, ReadFileBytesFailures) {
  const std::string missing = dir_ + "/missing";
  try {
    readFileBytes(missing);
    FAIL() << "no failure raised";
  } catch (const SystemFailure& f) {
    EXPECT_EQ(std::string(f.what()), missing + ": openFile: does not exist (No such file or directory)");
    EXPECT_EQ(f.errorNumber(), ENOENT);
  }
  const std::string folder = dir_ + "/d";
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  try {
    readFileBytes(folder);
    FAIL() << "no failure raised";
  } catch (const SystemFailure& f) {
    EXPECT_EQ(std::string(f.what()), folder + ": hGetContents: inappropriate type (Is a directory)");
  }
}

}  // namespace
}  // namespace kolmar
