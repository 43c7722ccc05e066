// A retry of kept log text that fails part way, for want of memory at each
// of its allocations in turn, strands nothing. To make allocations fail,
// this program replaces the global operator new and delete, which turns off
// AddressSanitizer's check that each delete matches its new for the whole
// program; so it holds no other tests.

#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gamelife/LogFileEndFixture.h"
#include "support/Descriptors.h"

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
