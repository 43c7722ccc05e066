// The connection pieces that work without a client: the line buffer, the
// words of a request line, the stop signal, and runServer giving way to an
// interrupt. The repeated failure line and the pool are ConnectionPoolTest.cpp.
#include <gtest/gtest.h>

#include <thread>

#include "Kolmar/HTTPServer/Connection.h"
#include "Kolmar/Util.h"
#include "support/Loopback.h"

namespace kolmar::http {
namespace {

using Status = LineBuffer::Status;
using namespace std::chrono_literals;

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

// The interrupt ends the run with its failure, and the listening socket is
// closed by then, so its descriptor is free for the caller's last work.
TEST(RunServer, InterruptWhileWaitingRaisesUserInterrupt) {
  StopSignal interruptSignal;
  std::thread interrupter([&] { interruptSignal.trigger(); });
  const std::uint16_t port = testsupport::freeLoopbackPort();
  try {
    runServer(port, [](auto&&...) { return Reply{}; }, {}, &interruptSignal);
    ADD_FAILURE() << "runServer returned";
  } catch (const Failure& failure) {
    EXPECT_STREQ(failure.what(), "user interrupt");
  }
  interrupter.join();
  EXPECT_FALSE(testsupport::acceptsConnections(port));
}

}  // namespace
}  // namespace kolmar::http
