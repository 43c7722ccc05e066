// The repeated failure line and the thread pool that serves connections:
// its threads, its line of failed starts and its bound on waiting
// connections.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "Kolmar/HTTPServer/Connection.h"
#include "Kolmar/Util.h"
#include "support/Wait.h"

namespace kolmar::http {
namespace {

using testsupport::eventually;
using namespace std::chrono_literals;

// A stack larger than the address space: no serving thread can be started.
constexpr std::size_t kUnstartableStack = std::size_t{1} << 50;

// A failure line as RepeatedFailureLine writes it, split into its text and
// the number of failures it stands for: "<text> (N times)", or the text
// alone for one.
std::pair<std::string, std::size_t> countedLine(const std::string& line) {
  const std::size_t open = line.rfind(" (");
  if (open == std::string::npos || !line.ends_with(" times)")) return {line, 1};
  return {line.substr(0, open), std::stoul(line.substr(open + 2))};
}

// Failures, and moments when the operation worked again (or the counted
// failures may go out if due), fed at given times: the lines written, and
// every failure counted in them.
TEST(RepeatedFailureLine, AtMostOneLineASecondAndEveryFailureCounted) {
  using Clock = RepeatedFailureLine::Clock;
  struct Event {
    int ms;
    const char* text;          // nullptr: settle
    bool onlyWhenDue = false;  // with nullptr: settleWhenDue
    bool stop = false;         // with nullptr: finish
  };
  auto every50ms = [](int from, int to, const char* text) {
    std::vector<Event> events;
    for (int ms = from; ms <= to; ms += 50) events.push_back({ms, text});
    return events;
  };
  auto join = [](std::vector<Event> a, const std::vector<Event>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // A failure every 50 ms, each followed 25 ms later by a success that lets
  // the count out only when due (the accept loop on a nearly full
  // descriptor table, clients coming and going).
  auto failingAndWorkingByTurns = [](int from, int to) {
    std::vector<Event> events;
    for (int ms = from; ms <= to; ms += 50) {
      events.push_back({ms, "x"});
      events.push_back({ms + 25, nullptr, true});
    }
    return events;
  };
  const struct {
    const char* what;
    std::vector<Event> events;
    std::vector<std::string> lines;
  } cases[] = {
      {"one failure: the line alone, at once", {{0, "x"}}, {"x"}},
      {"one failure, then working again", {{0, "x"}, {10, nullptr}}, {"x"}},
      {"a second failure within the second waits for the operation to work",
       {{0, "x"}, {50, "x"}, {60, nullptr}}, {"x", "x"}},
      {"a second failure a second later goes out at once", {{0, "x"}, {1000, "x"}}, {"x", "x"}},
      {"50 failures 50 ms apart, then working again", join(every50ms(0, 2450, "x"), {{2500, nullptr}}),
       {"x", "x (20 times)", "x (20 times)", "x (9 times)"}},
      {"a pending count goes out before another text", {{0, "x"}, {50, "x"}, {100, "x"}, {150, "y"}, {200, nullptr}},
       {"x", "x (2 times)", "y"}},
      {"working again with nothing pending writes nothing", {{0, nullptr}, {10, "x"}, {20, nullptr}}, {"x"}},
      {"settling when due waits for the interval, though failing and working alternate",
       {{0, "x"}, {50, "x"}, {60, nullptr, true}, {110, "x"}, {120, nullptr, true}, {999, nullptr, true},
        {1000, nullptr, true}},
       {"x", "x (2 times)"}},
      {"settling when due with nothing pending writes nothing", {{0, "x"}, {5000, nullptr, true}}, {"x"}},
      {"50 failures by turns with successes: a line a second, the rest once due",
       join(failingAndWorkingByTurns(0, 2450), {{3000, nullptr, true}}),
       {"x", "x (20 times)", "x (20 times)", "x (9 times)"}},
      {"a stop lets the counted failures out at once, and none is counted after it",
       {{0, "x"}, {50, "x"}, {100, "x"}, {150, nullptr, false, true}, {200, "x"}, {1500, "y"}, {1600, nullptr}},
       {"x", "x (2 times)"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> lines;
    RepeatedFailureLine line([&](std::string_view text) { lines.emplace_back(text); }, std::chrono::seconds(1));
    std::size_t failures = 0;  // before the stop
    bool stopped = false;
    for (const Event& event : c.events) {
      const Clock::time_point at{std::chrono::milliseconds(event.ms)};
      if (event.text == nullptr && event.stop) {
        line.finish(at);
        stopped = true;
      } else if (event.text == nullptr && event.onlyWhenDue) {
        line.settleWhenDue(at);
      } else if (event.text == nullptr) {
        line.settle(at);
      } else {
        line.failed(event.text, at);
        if (!stopped) ++failures;
      }
    }
    EXPECT_EQ(lines, c.lines) << c.what;
    std::size_t counted = 0;
    for (const std::string& text : lines) counted += countedLine(text).second;
    EXPECT_EQ(counted, failures) << c.what;
  }
}

// The pools of these tests are leaked on purpose: their threads run on after
// the test, and a callback may still run, or wake from a wait, once the test
// has returned. So whatever a callback touches lives on the heap, held by the
// callback itself (a shared_ptr captured by value), never on the test's stack.

// A blocked connection does not hold up the next one, and an idle thread is
// reused. The idle time-out is far longer than the test, so the idle thread
// is still there when the next connection comes.
TEST(ConnectionPool, GrowsWhenBusyAndReusesIdle) {
  struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    std::map<int, std::thread::id> servedOn;  // by connection
    bool release = false;
  };
  const auto shared = std::make_shared<Shared>();
  Shared& s = *shared;
  auto* pool = new ConnectionPool(  // leaked: its threads run on
      [shared](int fd) {
        std::unique_lock lock(shared->mutex);
        shared->servedOn[fd] = std::this_thread::get_id();
        shared->changed.notify_all();
        if (fd == 1) shared->changed.wait(lock, [&] { return shared->release; });
      },
      [](int, int error) { ADD_FAILURE() << "no thread started: " << error; }, [](std::string_view) {},
      {.idleTimeout = 24h, .stackBytes = 256 * 1024});

  pool->dispatch(1);  // blocks until released
  pool->dispatch(2);
  {
    std::unique_lock lock(s.mutex);
    ASSERT_TRUE(s.changed.wait_for(lock, std::chrono::seconds(10), [&] { return s.servedOn.size() == 2; }));
  }
  EXPECT_EQ(pool->threadCount(), 2u);

  ASSERT_TRUE(eventually([&] { return pool->idleCount() == 1; }));
  pool->dispatch(3);  // goes to the idle thread
  EXPECT_EQ(pool->threadCount(), 2u);
  {
    std::unique_lock lock(s.mutex);
    ASSERT_TRUE(s.changed.wait_for(lock, std::chrono::seconds(10), [&] { return s.servedOn.size() == 3; }));
    EXPECT_NE(s.servedOn[1], s.servedOn[2]);
    EXPECT_EQ(s.servedOn[2], s.servedOn[3]);
    s.release = true;
    s.changed.notify_all();
  }
  EXPECT_TRUE(eventually([&] { return pool->idleCount() == 2; }));
  EXPECT_EQ(pool->threadCount(), 2u);
}

// Threads idle for longer than the idle time-out end.
TEST(ConnectionPool, IdleThreadsEnd) {
  const auto served = std::make_shared<std::atomic<int>>(0);
  auto* pool = new ConnectionPool(  // leaked: its spawner thread runs on
      [served](int) { ++*served; }, [](int, int error) { ADD_FAILURE() << "no thread started: " << error; },
      [](std::string_view) {}, {.idleTimeout = 20ms, .stackBytes = 256 * 1024});
  pool->dispatch(1);
  pool->dispatch(2);
  ASSERT_TRUE(eventually([&] { return *served == 2; }));
  EXPECT_TRUE(eventually([&] { return pool->threadCount() == 0 && pool->idleCount() == 0; }));
}

// A thread that cannot be started leaves the connection to the failure
// callback (the server drops it and reports the failure).
TEST(ConnectionPool, ThreadThatCannotStartGoesToTheFailureCallback) {
  struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<int, int>> failed;
  };
  const auto shared = std::make_shared<Shared>();
  Shared& s = *shared;
  auto* pool = new ConnectionPool(  // leaked: its spawner thread runs on
      [](int) { ADD_FAILURE() << "served without a thread"; },
      [shared](int fd, int error) {
        std::lock_guard lock(shared->mutex);
        shared->failed.emplace_back(fd, error);
        shared->changed.notify_all();
      },
      [](std::string_view) {}, {.idleTimeout = 30s, .stackBytes = kUnstartableStack});
  pool->dispatch(7);
  std::unique_lock lock(s.mutex);
  ASSERT_TRUE(s.changed.wait_for(lock, std::chrono::seconds(10), [&] { return !s.failed.empty(); }));
  EXPECT_EQ(s.failed[0].first, 7);
  EXPECT_NE(s.failed[0].second, 0);
  EXPECT_EQ(pool->threadCount(), 0u);
}

// Threads that cannot be started, one connection after another with no
// pause: the first failure's line goes out at once, as it always read, the
// rest as counted lines, the last of them once the interval has passed with
// no further event. Every connection reaches the failure callback once.
TEST(ConnectionPool, FailedStartsWriteTheFirstLineAtOnceThenCountedLines) {
  constexpr std::size_t kConnections = 200;
  struct Shared {
    std::mutex mutex;
    std::vector<int> dropped;
    std::vector<int> errors;
    std::vector<std::string> lines;
  };
  const auto shared = std::make_shared<Shared>();
  Shared& s = *shared;
  auto* pool = new ConnectionPool(  // leaked: its spawner thread runs on
      [](int) { ADD_FAILURE() << "served without a thread"; },
      [shared](int fd, int error) {
        std::lock_guard lock(shared->mutex);
        shared->dropped.push_back(fd);
        shared->errors.push_back(error);
      },
      [shared](std::string_view line) {
        std::lock_guard lock(shared->mutex);
        shared->lines.emplace_back(line);
      },
      // The real interval: the 200 failures come well within one, however loaded the machine.
      {.idleTimeout = 30s, .stackBytes = kUnstartableStack, .startFailurePause = 0ms});
  for (std::size_t fd = 1; fd <= kConnections; ++fd) pool->dispatch(static_cast<int>(fd));

  auto counted = [&] {
    std::lock_guard lock(s.mutex);
    std::size_t failures = 0;
    for (const std::string& line : s.lines) failures += countedLine(line).second;
    return failures;
  };
  ASSERT_TRUE(eventually([&] { return counted() == kConnections; })) << counted();
  std::lock_guard lock(s.mutex);
  ASSERT_EQ(s.dropped.size(), kConnections);
  for (std::size_t i = 0; i < kConnections; ++i) EXPECT_EQ(s.dropped[i], static_cast<int>(i + 1));
  ASSERT_NE(s.errors[0], 0);
  const std::string text = failureText("", operation::startThread, s.errors[0]);
  ASSERT_GE(s.lines.size(), 2u);
  EXPECT_EQ(s.lines[0], text);
  EXPECT_EQ(countedLine(s.lines[1]).first, text);
  EXPECT_GT(countedLine(s.lines[1]).second, 1u) << s.lines[1];
  for (const std::string& line : s.lines) EXPECT_EQ(countedLine(line).first, text) << line;
  EXPECT_EQ(pool->threadCount(), 0u);
  EXPECT_EQ(pool->waitingCount(), 0u);
}

// At a stop, the failed starts still counted go out at once, with their
// count; starts that fail after it are not reported. The failure callback
// holds the spawner at chosen connections, so that every failure before them
// has been counted. The last release lets the spawner wake in the callback,
// which it may well do after the test has returned.
TEST(ConnectionPool, StopWritesTheCountedFailedStartsAndNothingAfter) {
  struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> dropped;
    std::vector<std::string> lines;
    bool holding = false;  // the spawner waits in the failure callback
  };
  const auto shared = std::make_shared<Shared>();
  Shared& s = *shared;
  auto* pool = new ConnectionPool(  // leaked: its spawner thread runs on
      [](int) { ADD_FAILURE() << "served without a thread"; },
      [shared](int fd, int) {
        std::unique_lock lock(shared->mutex);
        shared->dropped.push_back(fd);
        if (fd == 4 || fd == 6) {
          shared->holding = true;
          shared->changed.notify_all();
          shared->changed.wait(lock, [&] { return !shared->holding; });
        }
      },
      [shared](std::string_view line) {
        std::lock_guard lock(shared->mutex);
        shared->lines.emplace_back(line);
      },
      // No counted line goes out by the interval during the test.
      {.idleTimeout = 30s, .stackBytes = kUnstartableStack, .startFailurePause = 0ms, .failureLineInterval = 24h});
  auto untilHeld = [&] {
    std::unique_lock lock(s.mutex);
    return s.changed.wait_for(lock, testsupport::kDefaultWait, [&] { return s.holding; });
  };
  auto release = [&] {
    {
      std::lock_guard lock(s.mutex);
      s.holding = false;
    }
    s.changed.notify_all();
  };

  for (int fd = 1; fd <= 4; ++fd) pool->dispatch(fd);
  ASSERT_TRUE(untilHeld());  // at connection 4: the failures of 1 to 3 are counted
  pool->finishFailureLine();
  {
    std::lock_guard lock(s.mutex);
    ASSERT_EQ(s.lines.size(), 2u);
    EXPECT_EQ(countedLine(s.lines[0]).second, 1u);
    EXPECT_EQ(countedLine(s.lines[1]), (std::pair{countedLine(s.lines[0]).first, std::size_t{2}}));
  }
  release();
  pool->dispatch(5);
  pool->dispatch(6);
  ASSERT_TRUE(untilHeld());  // at connection 6: the failures of 4 and 5 are done with
  release();
  std::lock_guard lock(s.mutex);
  EXPECT_EQ(s.lines.size(), 2u);
  EXPECT_EQ(s.dropped, (std::vector<int>{1, 2, 3, 4, 5, 6}));
}

// With the bound reached, dispatch waits until a waiting connection is
// taken. The failure callback holds the spawner until the test lets it go,
// so the queue fills.
TEST(ConnectionPool, DispatchWaitsWhileTheBoundOfWaitingConnectionsIsReached) {
  struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> dropped;  // in the order the failure callback took them
    int permits = 0;           // failure callbacks that may return
    std::atomic<bool> sixthHandedOver = false;

    void allow(int callbacks) {
      {
        std::lock_guard lock(mutex);
        permits = callbacks;
      }
      changed.notify_all();
    }
  };
  const auto shared = std::make_shared<Shared>();
  Shared& s = *shared;
  auto* pool = new ConnectionPool(  // leaked: its spawner thread runs on
      [](int) { ADD_FAILURE() << "served without a thread"; },
      [shared](int fd, int) {
        std::unique_lock lock(shared->mutex);
        shared->dropped.push_back(fd);
        shared->changed.notify_all();
        shared->changed.wait(lock, [&] { return shared->permits > 0; });
        --shared->permits;
      },
      [](std::string_view) {},
      {.idleTimeout = 30s, .stackBytes = kUnstartableStack, .startFailurePause = 0ms, .maxWaiting = 4});
  auto droppedAre = [&](const std::vector<int>& fds) {
    std::unique_lock lock(s.mutex);
    return s.changed.wait_for(lock, testsupport::kDefaultWait, [&] { return s.dropped == fds; });
  };

  pool->dispatch(1);
  ASSERT_TRUE(droppedAre({1}));  // the spawner is held with connection 1
  for (int fd = 2; fd <= 5; ++fd) pool->dispatch(fd);
  EXPECT_EQ(pool->waitingCount(), 4u);

  std::jthread accepting([pool, shared] {
    pool->dispatch(6);
    shared->sixthHandedOver = true;
  });
  // However the test ends, the spawner is let go first, so that dispatch(6)
  // returns and `accepting` can be joined.
  struct LetGoAtEnd {
    Shared& shared;
    ~LetGoAtEnd() { shared.allow(1000); }
  } letGoAtEnd{s};
  ASSERT_TRUE(eventually([&] { return pool->heldDispatchCount() == 1; }));
  EXPECT_FALSE(s.sixthHandedOver);
  EXPECT_EQ(pool->waitingCount(), 4u);

  // Releasing connection 1 lets the spawner take 2 from the queue, which
  // makes room for 6; the spawner is then held with 2.
  s.allow(1);
  ASSERT_TRUE(eventually([&] { return s.sixthHandedOver.load(); }));
  accepting.join();
  EXPECT_TRUE(droppedAre({1, 2}));
  EXPECT_EQ(pool->heldDispatchCount(), 0u);
  EXPECT_EQ(pool->waitingCount(), 4u);

  s.allow(1000);
  EXPECT_TRUE(droppedAre({1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(pool->waitingCount(), 0u);
}

}  // namespace
}  // namespace kolmar::http
