// The handler called from several threads at once, in-process, as the
// connection threads call it: rounds of one game are played one after the
// other, and simultaneous starts are numbered one by one, across a reset.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <barrier>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Kolmar/Server/ServerState.h"
#include "support/Files.h"
#include "support/TestBoards.h"

namespace kolmar {
namespace {

using namespace std::chrono_literals;
using testsupport::readFile;

// The robot is walled in: forward and back moves are stopped, so every
// answer of five offered moves leads to the next round on the same board.
Board boxBoard() { return testsupport::parsedBoard(testsupport::walledInField(), testsupport::walledInStart); }

// The log with the milliseconds of every answer line as "*".
std::string withoutMillis(const std::string& log) {
  static const std::regex millis(R"( po -?\d+ms\n)");
  return std::regex_replace(log, millis, " po *ms\n");
}

// Each test runs in a fresh working directory, where the games' logs go.
class ConcurrencyTest : public testsupport::InTempDir {
 protected:
  std::string body(const std::string& path, const QueryParams& params = {}) {
    const Reply reply = dispatch(server, path, params, stop);
    return reply ? reply->body : "(no reply)";
  }
  Game gameNumbered(std::int32_t number) { return server.state.read().games.at(number)->read(); }
  std::string header() { return showBoard(boxBoard()) + "\nTimeout: 0, seed: 42\n"; }

  GameServer server{State{boxBoard(), 42, 0, {}}, 8000, "dravik"};
  StopSignal stop;
};

TEST_F(ConcurrencyTest, TwoAnswersToOneGameArePlayedOneAfterTheOther) {
  const std::string answers[2] = {"123LR", "RL321"};
  for (int number = 1; number <= 20; ++number) {
    SCOPED_TRACE(number);
    const std::string id = std::to_string(number);
    body("start");

    std::string replies[2];
    std::barrier together(2);
    std::vector<std::thread> players;
    for (int i = 0; i < 2; ++i) {
      players.emplace_back([&, i] {
        together.arrive_and_wait();
        replies[i] = body("kolo", {{"id", id}, {"pohyby", answers[i]}});
      });
    }
    for (std::thread& player : players) player.join();

    // One serial order: the first answer was played on the first offer and
    // saw the second; the other was played on the second and saw the third.
    const Game game = gameNumbered(number);
    ASSERT_EQ(roundCount(game.rounds), 3u);
    const std::vector<const Round*> rounds = oldestFirst(game.rounds);
    const int first = rounds[0]->answer == answers[0] ? 0 : 1;
    const int second = 1 - first;
    EXPECT_EQ(rounds[0]->answer, answers[first]);
    EXPECT_EQ(rounds[1]->answer, answers[second]);
    EXPECT_FALSE(rounds[2]->answer);
    EXPECT_NE(rounds[1]->offer, rounds[2]->offer);
    EXPECT_TRUE(replies[first].ends_with("\n" + rounds[1]->offer + "\n")) << replies[first];
    EXPECT_TRUE(replies[second].ends_with("\n" + rounds[2]->offer + "\n")) << replies[second];

    ASSERT_TRUE(game.log);
    const std::string expected = header() + rounds[0]->offer + " -> " + answers[first] + " po *ms\n" +
                                 rounds[1]->offer + " -> " + answers[second] + " po *ms\n" + rounds[2]->offer;
    EXPECT_EQ(withoutMillis(readFile(game.log->path())), expected);
  }
}

// Starts are serialised, so the numbers in the replies are those of one
// start after another: 1 to k before the reset and 1 to m after it, each
// thread's own in increasing order but for one step back at the reset.
TEST_F(ConcurrencyTest, SimultaneousStartsGetDistinctNumbersInOrderAcrossAReset) {
  constexpr int kThreads = 6;
  constexpr int kStarts = 15;
  constexpr int kTotal = kThreads * kStarts;
  std::vector<std::vector<int>> numbers(kThreads);
  std::vector<std::string> bodies(kTotal);
  std::barrier together(kThreads + 1);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      together.arrive_and_wait();
      for (int s = 0; s < kStarts; ++s) {
        std::string& reply = bodies[t * kStarts + s];
        reply = body("start");
        numbers[t].push_back(std::atoi(reply.c_str()));
      }
    });
  }
  // The reset comes once a quarter of the games have started.
  threads.emplace_back([&] {
    together.arrive_and_wait();
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (server.state.inspect([](const State& s) { return s.games.size(); }) < kTotal / 4 &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::yield();
    }
    body("reset");
  });
  for (std::thread& thread : threads) thread.join();

  // Every reply is the usual one for its number.
  const std::string rest = bodies[0].substr(bodies[0].find('\n'));
  for (const std::string& reply : bodies) EXPECT_EQ(reply, reply.substr(0, reply.find('\n')) + rest);

  const GameTable games = server.state.read().games;
  const int after = static_cast<int>(games.size());
  const int before = kTotal - after;
  std::vector<int> count(kTotal + 2, 0);
  for (const std::vector<int>& own : numbers) {
    for (int n : own) ++count.at(std::clamp(n, 0, kTotal + 1));
    int stepsBack = 0;
    for (std::size_t i = 1; i < own.size(); ++i) {
      if (own[i] <= own[i - 1]) ++stepsBack;
    }
    EXPECT_LE(stepsBack, 1) << ::testing::PrintToString(own);
  }
  EXPECT_EQ(count[0], 0);
  for (int n = 1; n <= kTotal + 1; ++n) {
    EXPECT_EQ(count[n], (n <= before) + (n <= after)) << "number " << n;
  }

  // The table holds 1 to m, each game with a log file of its own, and every
  // start wrote exactly one whole log of its own.
  std::set<std::string> paths;
  int expectedNumber = 1;
  for (const auto& [number, shared] : games) {
    EXPECT_EQ(number, expectedNumber++);
    const Game game = shared->read();
    ASSERT_TRUE(game.log);
    paths.insert(game.log->path());
  }
  EXPECT_EQ(static_cast<int>(paths.size()), after);
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator("logy")) {
    ++files;
    EXPECT_EQ(readFile(entry.path()), header() + "1233LLRRZ") << entry.path();
  }
  EXPECT_EQ(files, kTotal);
}

}  // namespace
}  // namespace kolmar
