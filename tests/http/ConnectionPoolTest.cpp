// The repeated failure line and the thread pool that serves connections:
// its threads, its line of failed starts and its bound on waiting
// connections.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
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

// A blocked connection does not hold up the next one, and an idle thread is
// reused. The idle time-out is far longer than the test, so the idle thread
// is still there when the next connection comes.
TEST(ConnectionPool, GrowsWhenBusyAndReusesIdle) {
  std::mutex mutex;
  std::condition_variable changed;
  std::map<int, std::thread::id> servedOn;  // by connection
  bool release = false;
  // Leaked on purpose: its threads outlive the test.
  auto* pool = new ConnectionPool(
      [&](int fd) {
        std::unique_lock lock(mutex);
        servedOn[fd] = std::this_thread::get_id();
        changed.notify_all();
        if (fd == 1) changed.wait(lock, [&] { return release; });
      },
      [](int, int error) { ADD_FAILURE() << "no thread started: " << error; }, [](std::string_view) {},
      {.idleTimeout = 24h, .stackBytes = 256 * 1024});

  pool->dispatch(1);  // blocks until released
  pool->dispatch(2);
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return servedOn.size() == 2; }));
  }
  EXPECT_EQ(pool->threadCount(), 2u);

  ASSERT_TRUE(eventually([&] { return pool->idleCount() == 1; }));
  pool->dispatch(3);  // goes to the idle thread
  EXPECT_EQ(pool->threadCount(), 2u);
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return servedOn.size() == 3; }));
    EXPECT_NE(servedOn[1], servedOn[2]);
    EXPECT_EQ(servedOn[2], servedOn[3]);
    release = true;
    changed.notify_all();
  }
  EXPECT_TRUE(eventually([&] { return pool->idleCount() == 2; }));
  EXPECT_EQ(pool->threadCount(), 2u);
}

// Threads idle for longer than the idle time-out end.
TEST(ConnectionPool, IdleThreadsEnd) {
  std::atomic<int> served = 0;
  auto* pool = new ConnectionPool(  // leaked: its spawner thread runs on
      [&](int) { ++served; }, [](int, int error) { ADD_FAILURE() << "no thread started: " << error; },
      [](std::string_view) {}, {.idleTimeout = 20ms, .stackBytes = 256 * 1024});
  pool->dispatch(1);
  pool->dispatch(2);
  ASSERT_TRUE(eventually([&] { return served == 2; }));
  EXPECT_TRUE(eventually([&] { return pool->threadCount() == 0 && pool->idleCount() == 0; }));
}

// A thread that cannot be started leaves the connection to the failure
// callback (the server drops it and reports the failure).
TEST(ConnectionPool, ThreadThatCannotStartGoesToTheFailureCallback) {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::pair<int, int>> failed;
  auto* pool = new ConnectionPool(  // leaked: its spawner thread runs on
      [](int) { ADD_FAILURE() << "served without a thread"; },
      [&](int fd, int error) {
        std::lock_guard lock(mutex);
        failed.emplace_back(fd, error);
        changed.notify_all();
      },
      [](std::string_view) {}, {.idleTimeout = 30s, .stackBytes = kUnstartableStack});
  pool->dispatch(7);
  std::unique_lock lock(mutex);
  ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return !failed.empty(); }));
  EXPECT_EQ(failed[0].first, 7);
  EXPECT_NE(failed[0].second, 0);
  EXPECT_EQ(pool->threadCount(), 0u);
}

// Threads that cannot be started, one connection after another with no
// pause: the first failure's line goes out at once, as it always read, the
// rest as counted lines, the last of them once the interval has passed with
// no further event. Every connection reaches the failure callback once.
TEST(ConnectionPool, FailedStartsWriteTheFirstLineAtOnceThenCountedLines) {
  constexpr std::size_t kConnections = 200;
  std::mutex mutex;
  std::vector<int> dropped;
  std::vector<int> errors;
  std::vector<std::string> lines;
  auto* pool = new ConnectionPool(  // leaked: its spawner thread runs on
      [](int) { ADD_FAILURE() << "served without a thread"; },
      [&](int fd, int error) {
        std::lock_guard lock(mutex);
        dropped.push_back(fd);
        errors.push_back(error);
      },
      [&](std::string_view line) {
        std::lock_guard lock(mutex);
        lines.emplace_back(line);
      },
      // The real interval: the 200 failures come well within one, however loaded the machine.
      {.idleTimeout = 30s, .stackBytes = kUnstartableStack, .startFailurePause = 0ms});
  for (std::size_t fd = 1; fd <= kConnections; ++fd) pool->dispatch(static_cast<int>(fd));

  auto counted = [&] {
    std::lock_guard lock(mutex);
    std::size_t failures = 0;
    for (const std::string& line : lines) failures += countedLine(line).second;
    return failures;
  };
  ASSERT_TRUE(eventually([&] { return counted() == kConnections; })) << counted();
  std::lock_guard lock(mutex);
  ASSERT_EQ(dropped.size(), kConnections);
  for (std::size_t i = 0; i < kConnections; ++i) EXPECT_EQ(dropped[i], static_cast<int>(i + 1));
  ASSERT_NE(errors[0], 0);
  const std::string text = failureText("", operation::startThread, errors[0]);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], text);
  EXPECT_EQ(countedLine(lines[1]).first, text);
  EXPECT_GT(countedLine(lines[1]).second, 1u) << lines[1];
  for (const std::string& line : lines) EXPECT_EQ(countedLine(line).first, text) << line;
  EXPECT_EQ(pool->threadCount(), 0u);
  EXPECT_EQ(pool->waitingCount(), 0u);
}

// At a stop, the failed starts still counted go out at once, with their
// count; starts that fail after it are not reported. The failure callback
// holds the spawner at chosen connections, so that every failure before them
// has been counted.
TEST(ConnectionPool, StopWritesTheCountedFailedStartsAndNothingAfter) {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<int> dropped;
  std::vector<std::string> lines;
  bool holding = false;  // the spawner waits in the failure callback
  auto* pool = new ConnectionPool(  // leaked: its spawner thread runs on
      [](int) { ADD_FAILURE() << "served without a thread"; },
      [&](int fd, int) {
        std::unique_lock lock(mutex);
        dropped.push_back(fd);
        if (fd == 4 || fd == 6) {
          holding = true;
          changed.notify_all();
          changed.wait(lock, [&] { return !holding; });
        }
      },
      [&](std::string_view line) {
        std::lock_guard lock(mutex);
        lines.emplace_back(line);
      },
      // No counted line goes out by the interval during the test.
      {.idleTimeout = 30s, .stackBytes = kUnstartableStack, .startFailurePause = 0ms, .failureLineInterval = 24h});
  auto untilHeld = [&] {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, testsupport::kDefaultWait, [&] { return holding; });
  };
  auto release = [&] {
    {
      std::lock_guard lock(mutex);
      holding = false;
    }
    changed.notify_all();
  };

  for (int fd = 1; fd <= 4; ++fd) pool->dispatch(fd);
  ASSERT_TRUE(untilHeld());  // at connection 4: the failures of 1 to 3 are counted
  pool->finishFailureLine();
  {
    std::lock_guard lock(mutex);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(countedLine(lines[0]).second, 1u);
    EXPECT_EQ(countedLine(lines[1]), (std::pair{countedLine(lines[0]).first, std::size_t{2}}));
  }
  release();
  pool->dispatch(5);
  pool->dispatch(6);
  ASSERT_TRUE(untilHeld());  // at connection 6: the failures of 4 and 5 are done with
  release();
  std::lock_guard lock(mutex);
  EXPECT_EQ(lines.size(), 2u);
  EXPECT_EQ(dropped, (std::vector<int>{1, 2, 3, 4, 5, 6}));
}

// With the bound reached, dispatch waits until a waiting connection is
// taken. The failure callback holds the spawner until the test lets it go,
// so the queue fills.
TEST(ConnectionPool, DispatchWaitsWhileTheBoundOfWaitingConnectionsIsReached) {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<int> dropped;  // in the order the failure callback took them
  int permits = 0;           // failure callbacks that may return
  auto* pool = new ConnectionPool(  // leaked: its spawner thread runs on
      [](int) { ADD_FAILURE() << "served without a thread"; },
      [&](int fd, int) {
        std::unique_lock lock(mutex);
        dropped.push_back(fd);
        changed.notify_all();
        changed.wait(lock, [&] { return permits > 0; });
        --permits;
      },
      [](std::string_view) {},
      {.idleTimeout = 30s, .stackBytes = kUnstartableStack, .startFailurePause = 0ms, .maxWaiting = 4});
  auto droppedAre = [&](const std::vector<int>& fds) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, testsupport::kDefaultWait, [&] { return dropped == fds; });
  };

  pool->dispatch(1);
  ASSERT_TRUE(droppedAre({1}));  // the spawner is held with connection 1
  for (int fd = 2; fd <= 5; ++fd) pool->dispatch(fd);
  EXPECT_EQ(pool->waitingCount(), 4u);

  std::atomic<bool> sixthHandedOver = false;
  std::thread accepting([&] {
    pool->dispatch(6);
    sixthHandedOver = true;
  });
  ASSERT_TRUE(eventually([&] { return pool->heldDispatchCount() == 1; }));
  EXPECT_FALSE(sixthHandedOver);
  EXPECT_EQ(pool->waitingCount(), 4u);

  // Releasing connection 1 lets the spawner take 2 from the queue, which
  // makes room for 6; the spawner is then held with 2.
  {
    std::lock_guard lock(mutex);
    permits = 1;
  }
  changed.notify_all();
  ASSERT_TRUE(eventually([&] { return sixthHandedOver.load(); }));
  accepting.join();
  EXPECT_TRUE(droppedAre({1, 2}));
  EXPECT_EQ(pool->heldDispatchCount(), 0u);
  EXPECT_EQ(pool->waitingCount(), 4u);

  {
    std::lock_guard lock(mutex);
    permits = 1000;
  }
  changed.notify_all();
  EXPECT_TRUE(droppedAre({1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(pool->waitingCount(), 0u);
}

}  // namespace
}  // namespace kolmar::http
