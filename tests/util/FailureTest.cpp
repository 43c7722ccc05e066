// Failure texts and the one-line failure report.
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "Kolmar/Util.h"
#include "support/TempFolder.h"

namespace kolmar {
namespace {

// A SystemFailure's text is "name: operation: kind (system text)", and an empty name or operation
// drops out together with its ": ". The operation constants do not print their own names: readFile
// shows as "hGetContents" and closeConnection as "hClose".
TEST(SystemFailure, TextFromItsPieces) {
  EXPECT_STREQ(SystemFailure("mapy/x", operation::openFile, ENOENT).what(),
               "mapy/x: openFile: does not exist (No such file or directory)");
  EXPECT_STREQ(SystemFailure("", operation::bind, EADDRINUSE).what(), "bind: resource busy (Address already in use)");
  EXPECT_STREQ(SystemFailure("mapy/d", operation::readFile, EISDIR).what(),
               "mapy/d: hGetContents: inappropriate type (Is a directory)");
  EXPECT_STREQ(SystemFailure("f", "", EACCES).what(), "f: permission denied (Permission denied)");
  EXPECT_STREQ(SystemFailure("", "", EPIPE).what(), "resource vanished (Broken pipe)");
  EXPECT_STREQ(SystemFailure(socketName(7), operation::closeConnection, ECONNRESET).what(),
               "<socket: 7>: hClose: resource vanished (Connection reset by peer)");
  // errorNumber gives back the number passed in, whatever text was built from it.
  EXPECT_EQ(SystemFailure("a", "b", ENOENT).errorNumber(), ENOENT);
}

// errorKind maps each error number to one kind word, and several numbers share a word. Both 0 and
// a number the table does not know fall through to "failed".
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
  // The error number is streamed with each check, so a failing row can be told apart from rows
  // that share its kind word.
  for (const auto& c : cases) EXPECT_EQ(errorKind(c.errorNumber), c.kind) << c.errorNumber;
}

// A send to a connection whose client has gone, as when an answer is written
// and the connection closed: the stream is named after its descriptor and the
// error comes from the system, not from a table of examples.
TEST(SystemFailure, TextOfARealErrorOnARealSocket) {
  int ends[2];
  // Closing one end of a connected stream pair makes a send on the other end fail. MSG_NOSIGNAL
  // turns that failure into an error return instead of a SIGPIPE that would end the test process.
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  ::close(ends[1]);
  ASSERT_LT(::send(ends[0], "x", 1, MSG_NOSIGNAL), 0);
  // errno is copied straight after the failing send, before any other call can overwrite it.
  const int error = errno;
  // The text is built while ends[0] is still open. The later comparison only uses the descriptor's
  // integer value, so closing it first does not change the expected name.
  const std::string text = SystemFailure(socketName(ends[0]), operation::closeConnection, error).what();
  ::close(ends[0]);
  EXPECT_EQ(text, "<socket: " + std::to_string(ends[0]) + ">: hClose: resource vanished (Broken pipe)");
}

// Captures what is written to fd 2 while it is alive.
class StderrCapture {
 public:
  // The constructor keeps a duplicate of fd 2 in saved_ and points fd 2 at the pipe's write end.
  // It then closes its own copy of that end, so fd 2 is the only writer left.
  StderrCapture() {
    EXPECT_EQ(::pipe(fds_), 0);
    saved_ = ::dup(STDERR_FILENO);
    ::dup2(fds_[1], STDERR_FILENO);
    ::close(fds_[1]);
    // The reader drains the pipe while the test writes, so a writer does not stall once the pipe's
    // buffer is full. It ends on end-of-file (read returns 0) or on an error (read returns -1).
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
  // Putting fd 2 back closes the pipe's last write end, so the reader sees end-of-file and join
  // returns. text_ is only read after the join, so it is never read while the thread appends to
  // it. Setting saved_ to -1 makes a second call, such as the destructor's after an explicit
  // finish, just return text_.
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
  // -1 marks a descriptor that is not open; the destructor's finish skips the restore once saved_
  // is -1.
  int fds_[2] = {-1, -1};
  int saved_ = -1;
  std::thread reader_;
  std::string text_;
  // reads_ counts the reads that delivered at least one byte.
  int reads_ = 0;
};

// Each case checks that reportError writes exactly "message: failure text" and a line feed. The
// cases cover a plain Failure, a bare string_view, a SystemFailure, percent signs and an empty
// text.
TEST(ReportError, MessageColonFailureTextAndLineFeed) {
  const std::string run = "Pri behu serveru doslo k chybe";
  const struct {
    const char* failure;
    // A std::function lets lambdas that capture `run` sit in one table.
    std::function<void()> report;
    std::string line;
  } cases[] = {
      {"raised with a message", [&] { reportError(run, Failure("Nelze nacist seed.")); },
       run + ": Nelze nacist seed.\n"},
      {"the interrupt", [&] { reportError(run, std::string_view("user interrupt")); }, run + ": user interrupt\n"},
      {"of the system", [&] { reportError(run, SystemFailure("", operation::bind, EADDRINUSE)); },
       run + ": bind: resource busy (Address already in use)\n"},
      // The text is written as it is, never read as a format.
      {"with percent signs", [&] { reportError(run, Failure("100% %s %n %%")); }, run + ": 100% %s %n %%\n"},
      {"with an empty message", [&] { reportError(run, Failure("")); }, run + ": \n"},
  };
  // Each case gets a capture of its own, and finish is called before the comparison, so no case
  // sees another case's output.
  for (const auto& c : cases) {
    StderrCapture capture;
    c.report();
    EXPECT_EQ(capture.finish(), c.line) << "a failure " << c.failure;
  }
}

// Standard error on a packet socket keeps each write a record of its own:
// one record means one write, which is what keeps the lines of threads apart.
TEST(ReportError, TheWholeLineInOneWrite) {
  // A SOCK_SEQPACKET socket keeps message boundaries, so every write to fd 2 arrives as one
  // record. A line written in several pieces would show up as several records.
  int ends[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends), 0);
  const int saved = ::dup(STDERR_FILENO);
  ::dup2(ends[1], STDERR_FILENO);
  // The line is over 3000 bytes long and holds multibyte UTF-8, so it is not a trivially short
  // write.
  const std::string text = "mapy/p\xC5\x99\xC3\xADklad.txt: " + std::string(3000, 'x');
  reportError("Pri behu serveru doslo k chybe", Failure(text));
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  ::close(ends[1]);
  std::vector<std::string> records;
  char buffer[8192];
  // The 8192-byte buffer holds the whole line, so one recv takes one complete record.
  for (ssize_t got; (got = ::recv(ends[0], buffer, sizeof buffer, 0)) > 0;) {
    records.emplace_back(buffer, static_cast<std::size_t>(got));
  }
  ::close(ends[0]);
  // More than one record would mean the line went out in more than one write.
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0], "Pri behu serveru doslo k chybe: " + text + "\n");
}

// Eight threads each write 50 lines into the same capture. Each thread fills its text with its own
// letter, 'a' + t, giving 'a' to 'h', so a line that mixes letters or has the wrong length shows
// that two writes interleaved.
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
    // All workers are joined before finish, so every write has reached the pipe before fd 2 is
    // restored.
    for (auto& w : workers) w.join();
  }
  const std::string all = capture.finish();
  std::size_t start = 0;
  int lines = 0;
  // Each line must end in a line feed, be exactly message + ": " + 200 letters long, and repeat a
  // single letter.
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
  // 8 threads × 50 lines gives 400 lines; any line lost or merged changes this count.
  EXPECT_EQ(lines, threads * perThread);
}

// Each test gets a fresh temporary folder. dir_ is declared after folder_, so it is initialised
// from a folder that already exists.
class TempFolder : public ::testing::Test {
 protected:
  testsupport::TempFolder folder_{"util_tests"};
  std::string dir_ = folder_.path().string();
};

TEST_F(TempFolder, ReadFileBytes) {
  const std::string path = dir_ + "/f";
  // The content mixes CR LF, a byte that is not UTF-8 and a NUL, followed by 200000 more bytes. It
  // checks that readFileBytes returns raw bytes of any length, with no text conversion and no stop
  // at the NUL.
  std::string content = "line\r\n\xE9";
  content.push_back('\0');
  content += std::string(200000, 'z');
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
  ::close(fd);
  EXPECT_EQ(readFileBytes(path), content);
}

// Real errors on real paths, caught as the program's handlers catch them (as
// a Failure), with the text that start-up and the setting "soubor" show.
TEST_F(TempFolder, ReadFileBytesFailures) {
  // The fixture creates a directory d and a plain file f so that each case below hits a different
  // real error.
  ASSERT_EQ(::mkdir((dir_ + "/d").c_str(), 0755), 0);
  const int fd = ::open((dir_ + "/f").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ::close(fd);
  // A directory opens fine and only fails on reading, hence "hGetContents". A path through the
  // plain file f fails at open with ENOTDIR, and a single 300-byte name fails at open with
  // ENAMETOOLONG.
  const struct {
    std::string path;
    int errorNumber;
    std::string rest;
  } cases[] = {
      {dir_ + "/missing", ENOENT, ": openFile: does not exist (No such file or directory)"},
      {dir_ + "/d", EISDIR, ": hGetContents: inappropriate type (Is a directory)"},
      {dir_ + "/f/x", ENOTDIR, ": openFile: inappropriate type (Not a directory)"},
      {dir_ + "/" + std::string(300, 'n'), ENAMETOOLONG, ": openFile: invalid argument (File name too long)"},
  };
  for (const auto& c : cases) {
    // A case that returns normally is a failure of its own; ADD_FAILURE lets the loop go on to the
    // next case.
    try {
      readFileBytes(c.path);
      ADD_FAILURE() << "no failure raised for " << c.path;
    } catch (const Failure& f) {
      EXPECT_EQ(std::string(f.what()), c.path + c.rest);
      // The exception is caught as its Failure base, the way the program catches it; the
      // dynamic_cast then checks that it is really a SystemFailure carrying the system's error
      // number.
      const auto* system = dynamic_cast<const SystemFailure*>(&f);
      ASSERT_NE(system, nullptr) << c.path;
      EXPECT_EQ(system->errorNumber(), c.errorNumber) << c.path;
    }
  }
}

}  // namespace
}  // namespace kolmar
