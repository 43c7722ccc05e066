// The connection pieces that work without a client: the line buffer, the
// words of a request line, the repeated failure line, the stop signal, the
// thread pool (its threads, its line of failed starts and its bound on
// waiting connections), and runServer giving way to an interrupt.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "Kolmar/HTTPServer/Connection.h"
#include "Kolmar/Util.h"
#include "support/ServerProcess.h"
#include "support/Wait.h"

namespace kolmar::http {
namespace {

using Status = LineBuffer::Status;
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

// All lines of `input` received in two pieces split at `at`, the end of
// input coming after the second.
std::vector<std::string> linesOf(std::string_view input, std::size_t at, std::size_t maxLine = 100) {
  LineBuffer buffer(maxLine);
  std::vector<std::string> lines;
  std::string line;
  for (std::string_view piece : {input.substr(0, at), input.substr(at)}) {
    buffer.append(piece);
    while (buffer.takeLine(line) == Status::Line) lines.push_back(line);
  }
  if (!buffer.empty() && buffer.takeRest(line) == Status::Line) lines.push_back(line);
  return lines;
}

TEST(LineBuffer, SameLinesWhereverTheInputIsSplit) {
  const std::string input = "GET / HTTP/1.1\r\nA: b\rc\n\r\n\nlast\r";
  const std::vector<std::string> expected = {"GET / HTTP/1.1", "A: b\rc", "", "", "last\r"};
  for (std::size_t at = 0; at <= input.size(); ++at) EXPECT_EQ(linesOf(input, at), expected) << "split at " << at;
}

TEST(LineBuffer, LineLengthBoundWithoutTheLineEnd) {
  const struct {
    std::string input;
    Status status;
  } cases[] = {
      {"12345678\r\n", Status::Line},      // at the bound
      {"12345678\n", Status::Line},
      {"123456789\r\n", Status::TooLong},  // one past
      {"123456789\n", Status::TooLong},
      {"12345678\r", Status::NeedMore},    // the CR may still end the line
      {"12345678\rx", Status::TooLong},
      {"1234567890", Status::TooLong},     // already past, no line end needed
  };
  for (const auto& c : cases) {
    LineBuffer buffer(8);
    buffer.append(c.input);
    std::string line;
    EXPECT_EQ(buffer.takeLine(line), c.status) << c.input;
  }
  // The last line, cut by the end of input.
  LineBuffer atBound(8);
  atBound.append("12345678");
  std::string line;
  ASSERT_EQ(atBound.takeLine(line), Status::NeedMore);
  EXPECT_EQ(atBound.takeRest(line), Status::Line);
  EXPECT_EQ(line, "12345678");
  LineBuffer pastBound(8);
  pastBound.append("123456789");
  EXPECT_EQ(pastBound.takeRest(line), Status::TooLong);
}

TEST(SplitWords, SplitsOnTheSystemsWhiteSpaceOnly) {
  using Words = std::vector<std::string_view>;
  const struct {
    std::string_view line;
    Words words;
  } cases[] = {
      {"", {}},
      {" \t\r ", {}},
      {"  GET\t/x   HTTP/1.0", {"GET", "/x", "HTTP/1.0"}},
      {"GET\r/x\x0B\x0C" "a", {"GET", "/x", "a"}},
      {"a\xC2\xA0" "b\xE3\x80\x80" "c\xE2\x80\x8A" "d\xE1\x9A\x80" "e", {"a", "b", "c", "d", "e"}},  // U+00A0 U+3000 U+200A U+1680
      {"a\xE2\x80\x8B" "b", {"a\xE2\x80\x8B" "b"}},  // U+200B is not white space
      {"/\xC3\xA0 x", {"/\xC3\xA0", "x"}},           // à holds the byte A0 but is one letter
  };
  for (const auto& c : cases) EXPECT_EQ(splitWords(c.line), c.words) << c.line;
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
  };
  for (const auto& c : cases) {
    std::vector<std::string> lines;
    RepeatedFailureLine line([&](std::string_view text) { lines.emplace_back(text); }, std::chrono::seconds(1));
    std::size_t failures = 0;
    for (const Event& event : c.events) {
      const Clock::time_point at{std::chrono::milliseconds(event.ms)};
      if (event.text == nullptr && event.onlyWhenDue) {
        line.settleWhenDue(at);
      } else if (event.text == nullptr) {
        line.settle(at);
      } else {
        line.failed(event.text, at);
        ++failures;
      }
    }
    EXPECT_EQ(lines, c.lines) << c.what;
    std::size_t counted = 0;
    for (const std::string& text : lines) counted += countedLine(text).second;
    EXPECT_EQ(counted, failures) << c.what;
  }
}

TEST(StopSignal, TriggeringTwiceIsHarmlessAndWakesEitherWaiter) {
  StopSignal a;
  StopSignal b;
  EXPECT_FALSE(a.isTriggered());
  std::thread triggering([&] {
    b.trigger();
    b.trigger();
  });
  StopSignal::waitEither(a, b);
  triggering.join();
  EXPECT_TRUE(b.isTriggered());
  EXPECT_FALSE(a.isTriggered());
  b.wait();  // already triggered: returns at once
}

// A signal set to trigger later needs no thread: whoever waits for it wakes
// at its time. An earlier time set before stays, and trigger still works at
// once.
TEST(StopSignal, TriggersAtItsTimeWithNoThreadOfItsOwn) {
  using Clock = StopSignal::Clock;
  StopSignal signal;
  const Clock::time_point before = Clock::now();
  signal.triggerAfter(50ms);
  const Clock::time_point after = Clock::now();
  ASSERT_TRUE(signal.firesAt());
  EXPECT_GE(*signal.firesAt(), before + 50ms);
  EXPECT_LE(*signal.firesAt(), after + 50ms);
  const Clock::time_point firesAt = *signal.firesAt();
  signal.triggerAfter(1h);
  EXPECT_EQ(signal.firesAt(), firesAt);

  StopSignal never;
  StopSignal::waitEither(never, signal);  // wakes at the time, though nobody triggers
  EXPECT_GE(Clock::now(), firesAt);
  EXPECT_TRUE(signal.isTriggered());
  EXPECT_FALSE(never.isTriggered());

  StopSignal late;
  late.triggerAfter(24h);
  std::thread triggering([&] { late.trigger(); });
  late.wait();  // trigger wakes it long before its time
  triggering.join();
  EXPECT_TRUE(late.isTriggered());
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

TEST(RunServer, InterruptWhileWaitingRaisesUserInterrupt) {
  StopSignal interruptSignal;
  std::thread interrupter([&] { interruptSignal.trigger(); });
  try {
    runServer(testsupport::freeLoopbackPort(), [](auto&&...) { return Reply{}; }, {}, &interruptSignal);
    ADD_FAILURE() << "runServer returned";
  } catch (const Failure& failure) {
    EXPECT_STREQ(failure.what(), "user interrupt");
  }
  interrupter.join();
}

}  // namespace
}  // namespace kolmar::http
