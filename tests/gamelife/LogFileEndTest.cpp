// The end of the process for log text kept while no descriptor was free: a
// write that blocks holds up the end no longer than its bound, the count
// names exactly the files that lack text and why, and no retry starts after
// the last one or goes on past the count. (A retry that fails part way for
// want of memory has a test program of its own, as it replaces the global
// allocation functions.)

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "gamelife/LogFileEndFixture.h"
#include "support/Descriptors.h"
#include "support/Wait.h"

namespace kolmar::testing {
namespace {

using testsupport::AllDescriptorsTaken;
using testsupport::eventually;
using testsupport::ScopedOpenFileLimit;

// The end counts the files that still lack text, not one whose own game
// has written its kept text meanwhile; and once the end has begun, no other
// retry starts: a descriptor that comes free then is not used.
TEST_F(LogFileEnd, CountsExactlyTheFilesThatLackTextAndNoRetryStartsAfter) {
  ScopedOpenFileLimit limit(64);
  AllDescriptorsTaken taken;
  const std::shared_ptr<LogFile> a = keptFile("logy/first-kept-file.txt", "a1");
  const std::shared_ptr<LogFile> b = keptFile("logy/second-kept-file.txt", "b1");
  taken.releaseOne();
  ASSERT_TRUE(b->append("b2"));  // b's game writes its kept text and holds the descriptor

  const std::optional<UnwrittenLogs> unwritten = endOfProcess(kNoBound);
  ASSERT_TRUE(unwritten) << "the end did not return";
  EXPECT_EQ(unwritten->files, 1u);
  EXPECT_EQ(unwritten->error, EMFILE);
  EXPECT_EQ(unwritten->underWay, 0u);

  taken.releaseOne();
  retryPendingLogs();  // as after a connection's close
  EXPECT_FALSE(std::filesystem::exists("logy/first-kept-file.txt"));
  EXPECT_EQ(readFile("logy/second-kept-file.txt"), "b1b2");

  reopenLogRetriesForTesting();
  retryPendingLogs();
  EXPECT_EQ(readFile("logy/first-kept-file.txt"), "a1");
}

// The system call a thread of this process waits in, as /proc shows it: its
// number, -1 while the thread runs, nothing where the kernel does not say.
std::optional<long> systemCallOf(const std::string& thread) {
  std::ifstream file("/proc/self/task/" + thread + "/syscall");
  std::string first;
  if (!(file >> first)) return std::nullopt;
  if (first == "running") return -1;
  try {
    return std::stol(first);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Whether the kernel shows where this process's threads wait.
bool showsSystemCalls() { return systemCallOf(std::to_string(::gettid())).has_value(); }

// Whether some thread of this process waits in an open.
bool aThreadWaitsInOpen() {
  std::error_code error;
  for (std::filesystem::directory_iterator task("/proc/self/task", error), end; !error && task != end;
       task.increment(error)) {
    if (systemCallOf(task->path().filename().string()) == SYS_openat) return true;
  }
  return false;
}

// The log file at `path` replaced by a FIFO that nobody reads, so that the
// open for its next write blocks; and the thread of a retry, should the test
// start one. However the test leaves, the FIFO then gets a reader, so that a
// blocked open goes on, the thread is joined, and every retry has ended
// before the reader goes (a write into a FIFO without one raises SIGPIPE).
class BlockingFifo {
 public:
  explicit BlockingFifo(const std::string& path) : path_(path) {
    std::filesystem::remove(path_);
    made_ = ::mkfifo(path_.c_str(), 0666) == 0;
  }
  ~BlockingFifo() {
    letGo();
    if (reader_ >= 0) ::close(reader_);
  }
  BlockingFifo(const BlockingFifo&) = delete;
  BlockingFifo& operator=(const BlockingFifo&) = delete;

  bool made() const { return made_; }
  // Starts a retry on a thread of its own, as after a connection's close.
  void startRetry() {
    retrier_ = std::thread([] { retryPendingLogs(); });
  }
  // Gives the FIFO a reader: a blocked open goes on.
  void openReader() {
    if (reader_ < 0 && made_) reader_ = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  }
  // Opens the reader and waits until the retries under way, the blocked one
  // included, have ended; retries may start again then.
  void letGo() {
    openReader();
    if (retrier_.joinable()) retrier_.join();
    reopenLogRetriesForTesting();
  }
  // What has been written into the FIFO.
  std::string written() {
    std::string bytes;
    char buffer[64];
    for (ssize_t got; reader_ >= 0 && (got = ::read(reader_, buffer, sizeof buffer)) > 0;) bytes.append(buffer, got);
    return bytes;
  }

 private:
  std::string path_;
  bool made_ = false;
  int reader_ = -1;
  std::thread retrier_;
};

// Two log files that keep text, "blocked" before "other" on the waiting
// list. Every held place is taken (by `holders`), so "blocked" is opened by
// its path for each write, and can be replaced by a FIFO.
struct TwoKeptFiles {
  std::vector<std::shared_ptr<LogFile>> holders;
  std::string blockedPath;
  std::string otherPath;
  std::shared_ptr<LogFile> blocked;
  std::shared_ptr<LogFile> other;
};

TwoKeptFiles keepTextInTwoFiles(const std::string& name) {
  TwoKeptFiles files;
  while (LogFile::openCount() < LogFile::openLimit()) {
    files.holders.push_back(std::make_shared<LogFile>("/dev/null", ::open("/dev/null", O_WRONLY | O_CLOEXEC)));
  }
  files.blockedPath = "logy/blocked-" + name + ".txt";
  files.otherPath = "logy/other-" + name + ".txt";
  files.blocked = LogFile::create(files.blockedPath);
  EXPECT_TRUE(files.blocked && files.blocked->append("x1"));
  AllDescriptorsTaken taken;
  EXPECT_TRUE(files.blocked && files.blocked->append("x2"));
  files.other = keptFile(files.otherPath, "o1");
  return files;
}

// The open for the blocked file's next write blocks, on a retry under way on
// another thread or on the end's own last retry. The end returns after its
// bound, counts what is not on disk and says why; a retry that is let go
// after the count starts no further file, so only a retry after the end
// writes the other file's text.
TEST_F(LogFileEnd, AWriteThatBlocksHoldsUpTheEndOnlyUntilItsBound) {
  if (!showsSystemCalls()) {
    GTEST_SKIP() << "this kernel does not show in /proc/<pid>/task/<tid>/syscall where a thread waits";
  }
  const struct {
    const char* what;
    bool retryUnderWay;      // a retry on another thread blocks first; else the end's own does
    bool noDescriptorAtEnd;  // every descriptor is taken while the end runs
    std::size_t lost;
    const char* report;
  } cases[] = {
      {"a retry under way blocks: the last retry passes its file by and writes the other", true, false, 1,
       "logy: text lost from 1 log file: write still under way when the wait ended"},
      {"the last retry itself blocks, before the other file", false, false, 2,
       "logy: text lost from 2 log files: write still under way when the wait ended"},
      {"a retry under way blocks, and the last finds no descriptor for the other file", true, true, 2,
       "logy: text lost from 2 log files: resource exhausted (Too many open files) for 1, "
       "write still under way when the wait ended for 1"},
  };
  int number = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedOpenFileLimit limit(64);
    const TwoKeptFiles files = keepTextInTwoFiles(std::to_string(++number));
    BlockingFifo fifo(files.blockedPath);
    ASSERT_TRUE(fifo.made());
    if (c.retryUnderWay) {
      fifo.startRetry();
      ASSERT_TRUE(eventually(aThreadWaitsInOpen));
    }

    std::optional<UnwrittenLogs> unwritten;
    {
      std::optional<AllDescriptorsTaken> taken;
      if (c.noDescriptorAtEnd) taken.emplace();
      unwritten = endOfProcess(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(unwritten) << "the end did not return";
    EXPECT_EQ(unwritten->files, c.lost);
    EXPECT_EQ(lostLogTextReport(*unwritten), c.report);

    fifo.letGo();
    EXPECT_EQ(fifo.written(), "x2");
    EXPECT_EQ(std::filesystem::exists(files.otherPath), c.lost == 1) << "written after the count, or never";
    retryPendingLogs();
    EXPECT_EQ(readFile(files.otherPath), "o1");
  }
}

// Once the end has begun, a retry asked for while it waits (a connection
// closed meanwhile) starts nothing, though a descriptor is free: only the
// end's own last retry writes.
TEST_F(LogFileEnd, ARetryAskedForWhileTheEndWaitsStartsNothing) {
  if (!showsSystemCalls()) {
    GTEST_SKIP() << "this kernel does not show in /proc/<pid>/task/<tid>/syscall where a thread waits";
  }
  ScopedOpenFileLimit limit(64);
  const TwoKeptFiles files = keepTextInTwoFiles("latched");
  BlockingFifo fifo(files.blockedPath);
  ASSERT_TRUE(fifo.made());

  std::future<UnwrittenLogs> end = beginEndOfProcess(kNoBound);
  ASSERT_TRUE(eventually(aThreadWaitsInOpen));  // the last retry, at the blocked file
  retryPendingLogs();
  EXPECT_FALSE(std::filesystem::exists(files.otherPath));

  fifo.openReader();  // the last retry goes on, to the other file too
  ASSERT_EQ(end.wait_for(testsupport::kDefaultWait), std::future_status::ready);
  EXPECT_EQ(end.get().files, 0u);
  EXPECT_EQ(fifo.written(), "x2");
  EXPECT_EQ(readFile(files.otherPath), "o1");
}

}  // namespace
}  // namespace kolmar::testing
