// The shared list of rounds, the millisecond clock and the log file names.

#include <pthread.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Fixture.h"

namespace kolmar::testing {
namespace {

// Every round built here has the same offer and board and no answer, so rounds differ only in
// `offeredAt`, the value the checks read.
Round roundAt(std::int64_t offeredAt, const Board& board) {
  return Round{"123LLRRRZ", offeredAt, board, std::nullopt};
}

TEST(Rounds, NewestFirstWithCountsAndSharedTails) {
  const Board board = builtInBoard();
  EXPECT_EQ(roundCount(nullptr), 0u);
  EXPECT_TRUE(oldestFirst(nullptr).empty());

  Rounds rounds;
  // pushRound puts the new round at the head: after pushing 10, 20, 30 the head holds 30, and
  // oldestFirst turns the list around to 10, 20, 30.
  for (std::int64_t t : {10, 20, 30}) rounds = pushRound(roundAt(t, board), rounds);
  EXPECT_EQ(roundCount(rounds), 3u);
  EXPECT_EQ(rounds->round.offeredAt, 30);
  std::vector<std::int64_t> times;
  for (const Round* round : oldestFirst(rounds)) times.push_back(round->offeredAt);
  EXPECT_EQ(times, (std::vector<std::int64_t>{10, 20, 30}));

  // Recording an answer makes a new head over the same older rounds.
  const Rounds answered = recordAnswer(rounds, "R123L");
  EXPECT_EQ(answered->round.answer, "R123L");
  EXPECT_EQ(answered->round.offeredAt, 30);
  // The same pointer, not an equal copy: the answered head reuses the older rounds, and the
  // unanswered head beside it keeps no answer.
  EXPECT_EQ(answered->older, rounds->older);
  EXPECT_EQ(roundCount(answered), 3u);
  EXPECT_FALSE(rounds->round.answer);

  // The time is measured from the head's offer at 30, so 1030 gives 1000 and 25 gives -5; nothing
  // clamps the result at zero.
  EXPECT_EQ(millisSinceOffer(rounds, 1030), 1000);
  EXPECT_EQ(millisSinceOffer(rounds, 25), -5);
}

// Runs `fn` on a thread with the stack of a connection thread.
void onSmallStack(std::function<void()> fn) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, 256 * 1024), 0);
  pthread_t thread;
  auto run = [](void* arg) -> void* {
    (*static_cast<std::function<void()>*>(arg))();
    return nullptr;
  };
  // `fn` lives in this frame and is passed by address; the join below keeps it alive until the
  // thread has run it.
  ASSERT_EQ(pthread_create(&thread, &attr, run, &fn), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

TEST(Rounds, LongGameIsReleasedOnASmallStackWithoutTouchingSharedRounds) {
  const Board board = builtInBoard();
  constexpr std::int64_t total = 200'000;
  Rounds rounds;
  Rounds middle;
  for (std::int64_t t = 1; t <= total; ++t) {
    rounds = pushRound(roundAt(t, board), std::move(rounds));
    // `middle` holds a second reference to round 100,000, so dropping `rounds` may free only the
    // newer half, 100,000 rounds, on the 256 KiB stack.
    if (t == total / 2) middle = rounds;
  }
  ASSERT_EQ(roundCount(rounds), static_cast<std::size_t>(total));

  // Dropping the head must stop at the rounds someone else still holds.
  onSmallStack([&] { rounds.reset(); });
  ASSERT_EQ(roundCount(middle), static_cast<std::size_t>(total / 2));
  const auto list = oldestFirst(middle);
  ASSERT_EQ(list.size(), static_cast<std::size_t>(total / 2));
  EXPECT_EQ(list.front()->offeredAt, 1);
  EXPECT_EQ(list.back()->offeredAt, total / 2);
  onSmallStack([&] { middle.reset(); });
}

TEST(Clock, MillisecondsRoundDown) {
  const std::vector<std::pair<std::int64_t, std::int64_t>> cases = {
      {0, 0},   {999, 0},   {1000, 1},     {1'234'567, 1234}, {1'700'000'000'123'456, 1'700'000'000'123},
      {-1, -1}, {-999, -1}, {-1000, -1},   {-1001, -2},       {-1'234'567, -1235},
  };
  // The division rounds toward minus infinity, not toward zero: -1 gives -1 and -1001 gives -2.
  for (const auto& [micros, millis] : cases) EXPECT_EQ(toMillis(micros), millis) << micros;
  // A reading above 1.6e15 can only be in microseconds for a present-day clock.
  EXPECT_GT(systemClock(), 1'600'000'000'000'000);  // microseconds, not seconds or ms
}

std::int64_t utcMicros(int hour, int minute, int second, std::int64_t micros) {
  // 1'699'920'000 is 19,675 × 86,400, so this reading falls at midnight UTC.
  const std::int64_t midnight = 1'699'920'000;
  return (midnight + hour * 3600 + minute * 60 + second) * 1'000'000 + micros;
}

TEST(LogPath, TimeOfDayWithTheFractionTrimmed) {
  struct Case {
    const char* zone;
    std::int64_t reading;
    const char* path;
  };
  const std::vector<Case> cases = {
      {"UTC", utcMicros(14, 5, 9, 32'100), "logy/14-05-09.0321.txt"},
      {"UTC", utcMicros(14, 5, 9, 0), "logy/14-05-09.txt"},
      {"UTC", utcMicros(9, 0, 0, 500'000), "logy/09-00-00.5.txt"},
      {"UTC", utcMicros(23, 59, 59, 1), "logy/23-59-59.000001.txt"},
      {"UTC", utcMicros(0, 0, 0, 999'999), "logy/00-00-00.999999.txt"},
      {"UTC", -1, "logy/23-59-59.999999.txt"},  // just before the epoch
      {"UTC-2", utcMicros(23, 5, 9, 0), "logy/01-05-09.txt"},  // local time, two hours east
  };
  // Trailing zeros of the fraction are dropped: 32,100 µs gives ".0321", and a zero fraction gives
  // no dot at all. A POSIX zone "UTC-2" is two hours east of UTC, so 23:05:09 becomes 01:05:09.
  for (const Case& c : cases) {
    ScopedTimeZone zone(c.zone);
    EXPECT_EQ(logPathFor(c.reading), c.path) << c.zone << " " << c.reading;
  }
}

}  // namespace
}  // namespace kolmar::testing
