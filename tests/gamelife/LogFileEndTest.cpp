// The end of the process for log text kept while no descriptor was free: a
// write that blocks holds up the end no longer than its bound, the count
// names exactly the files that lack text, no retry starts after the last
// one, and a retry that fails part way strands nothing.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <future>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Fixture.h"
#include "Kolmar/Game/LogFile.h"
#include "support/Descriptors.h"
#include "support/Wait.h"

// ---------------------------------------------------------------------------
// Allocation that fails on purpose. The allocations of this test program go
// through here; one thread may arm it so that its n-th allocation from then
// on throws std::bad_alloc, as a real shortage of memory would.

namespace {

thread_local long allocationsBeforeFailure = -1;  // -1: none fails
thread_local bool allocationFailed = false;

}  // namespace

void* operator new(std::size_t size) {
  if (allocationsBeforeFailure == 0) {
    allocationsBeforeFailure = -1;
    allocationFailed = true;
    throw std::bad_alloc();
  }
  if (allocationsBeforeFailure > 0) --allocationsBeforeFailure;
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
// g++ cannot see that the replaced operator new above takes its blocks from malloc.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
#pragma GCC diagnostic pop

namespace kolmar::testing {
namespace {

using testsupport::AllDescriptorsTaken;
using testsupport::eventually;
using testsupport::ScopedOpenFileLimit;

// While it lives, the `failAt`-th allocation of this thread (0: the next)
// throws std::bad_alloc.
class FailingAllocation {
 public:
  explicit FailingAllocation(long failAt) {
    allocationFailed = false;
    allocationsBeforeFailure = failAt;
  }
  ~FailingAllocation() { allocationsBeforeFailure = -1; }
  FailingAllocation(const FailingAllocation&) = delete;
  FailingAllocation& operator=(const FailingAllocation&) = delete;
  // Whether the allocation has failed.
  bool fired() const { return allocationFailed; }
};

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

  // A log file whose text `text` finds no descriptor: kept, and the file not
  // yet created. Call it while every descriptor is taken.
  static std::shared_ptr<LogFile> keptFile(const std::string& path, const std::string& text) {
    std::shared_ptr<LogFile> file = LogFile::create(path);
    EXPECT_TRUE(file && file->append(text));
    return file;
  }

  // The end of the process, run on a thread of its own: what it reports,
  // or nothing when it has not returned long after `bound`.
  static std::optional<UnwrittenLogs> endOfProcess(std::chrono::milliseconds bound) {
    auto result = std::make_shared<std::promise<UnwrittenLogs>>();
    std::future<UnwrittenLogs> returned = result->get_future();
    std::thread([bound, result] { result->set_value(writeKeptLogTextBeforeExit(bound)); }).detach();
    const auto cap = std::min<std::chrono::milliseconds>(bound, std::chrono::minutes(1)) + testsupport::kDefaultWait;
    if (returned.wait_for(cap) != std::future_status::ready) return std::nullopt;
    return returned.get();
  }
};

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
std::optional<long> systemCallOf(pid_t thread) {
  std::ifstream file("/proc/self/task/" + std::to_string(thread) + "/syscall");
  std::string first;
  if (!(file >> first)) return std::nullopt;
  if (first == "running") return -1;
  try {
    return std::stol(first);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// A log file whose kept text waits is replaced by a FIFO that nobody reads,
// so the open for its next write blocks. Whether that retry was under way
// on another thread or is the end's own, the end returns after its bound and
// counts what is not on disk; a retry under way holds up only its own file.
TEST_F(LogFileEnd, AWriteThatBlocksHoldsUpTheEndOnlyUntilItsBound) {
  if (!systemCallOf(static_cast<pid_t>(::gettid()))) {
    GTEST_SKIP() << "this kernel does not show in /proc/<pid>/task/<tid>/syscall where a thread waits";
  }
  const struct {
    const char* what;
    bool retryUnderWay;
    std::size_t lost;  // the blocked file, and the other one when no retry passes it by
  } cases[] = {
      {"a retry under way blocks: the last retry passes its file by", true, 1},
      {"the last retry itself blocks", false, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedOpenFileLimit limit(64);
    // Every held place taken, so that the file is opened by its path for each write.
    std::vector<std::shared_ptr<LogFile>> holders;
    while (LogFile::openCount() < LogFile::openLimit()) {
      holders.push_back(std::make_shared<LogFile>("/dev/null", ::open("/dev/null", O_WRONLY | O_CLOEXEC)));
    }
    const std::string blockedPath = std::string("logy/blocked-") + (c.retryUnderWay ? "1" : "2") + ".txt";
    const std::string otherPath = std::string("logy/other-") + (c.retryUnderWay ? "1" : "2") + ".txt";
    const std::shared_ptr<LogFile> blocked = LogFile::create(blockedPath);
    ASSERT_TRUE(blocked && blocked->append("x1"));
    std::shared_ptr<LogFile> other;
    {
      AllDescriptorsTaken taken;
      ASSERT_TRUE(blocked->append("x2"));
      other = keptFile(otherPath, "o1");
    }
    std::filesystem::remove(blockedPath);
    ASSERT_EQ(::mkfifo(blockedPath.c_str(), 0666), 0);

    std::atomic<pid_t> retrierThread{0};
    std::thread retrier;
    if (c.retryUnderWay) {
      retrier = std::thread([&] {
        retrierThread = static_cast<pid_t>(::gettid());
        retryPendingLogs();
      });
      ASSERT_TRUE(eventually([&] { return retrierThread != 0 && systemCallOf(retrierThread) == SYS_openat; }));
    }
    const std::optional<UnwrittenLogs> unwritten = endOfProcess(std::chrono::milliseconds(100));
    ASSERT_TRUE(unwritten) << "the end did not return";
    EXPECT_EQ(unwritten->files, c.lost);
    if (c.lost == 1) {
      EXPECT_EQ(readFile(otherPath), "o1");
    }

    // A reader lets the blocked open go on; then every kept text goes out.
    const int reader = ::open(blockedPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    if (retrier.joinable()) retrier.join();
    reopenLogRetriesForTesting();
    retryPendingLogs();
    EXPECT_EQ(readFile(otherPath), "o1");
    char kept[8] = {};
    EXPECT_EQ(::read(reader, kept, sizeof kept), 2);
    EXPECT_EQ(std::string(kept), "x2");
    ::close(reader);
  }
}

// A retry that fails part way (out of memory at each of its allocations in
// turn) leaves its files on the list and its mark down: the next retry
// writes them all, and the end does not wait for the failed one.
TEST_F(LogFileEnd, ARetryThatFailsPartWayStrandsNothing) {
  ScopedOpenFileLimit limit(64);
  bool failed = true;
  for (long failAt = 0; failed; ++failAt) {
    SCOPED_TRACE("allocation " + std::to_string(failAt) + " fails");
    std::vector<std::pair<std::shared_ptr<LogFile>, std::string>> files;
    {
      AllDescriptorsTaken taken;
      for (int i = 0; i < 3; ++i) {
        const std::string path = "logy/kept-before-failure-" + std::to_string(failAt) + "-" + std::to_string(i) + ".txt";
        files.emplace_back(keptFile(path, path), path);
      }
    }
    {
      const FailingAllocation failing(failAt);
      retryPendingLogs();
      failed = failing.fired();
    }
    retryPendingLogs();
    for (const auto& [file, path] : files) EXPECT_EQ(readFile(path), path);

    const std::optional<UnwrittenLogs> unwritten = endOfProcess(kNoBound);
    ASSERT_TRUE(unwritten) << "the end waits for a retry that is over";
    EXPECT_EQ(unwritten->files, 0u);
    reopenLogRetriesForTesting();
  }
}

}  // namespace
}  // namespace kolmar::testing
