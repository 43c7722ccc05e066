// The real program under faults from outside: a shortage of descriptors,
// more games than log files held open, and a kill in the middle of play. Logs
// are checked against what the clients sent and received.
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "Kolmar/Game/Offers.h"
#include "server/FaultTestUtil.h"
#include "support/Descriptors.h"

namespace servertest {
namespace {

using testsupport::Client;
using testsupport::eventually;
using testsupport::filesIn;
using namespace std::chrono_literals;

// With fewer descriptors than clients, the server refuses what it cannot
// take, goes on serving the connections it holds, and serves normally once
// the load has passed. Rounds played while not one descriptor was free still
// reach their games' logs, and every log ends up whole.
TEST(DescriptorShortageTest, ServerOutlastsItAndRunningGamesKeepTheirLogs) {
  constexpr unsigned long kLimit = 40;
  ServerProcess server(DRAVIK_BINARY);
  writeFile(server.workDir() / "mapy" / "box.txt", boxBoard);
  server.setOpenFileLimit(kLimit);
  ASSERT_TRUE(server.start({"{port}", "box.txt"}));
  const StderrOnFailure showStderr{server};

  const std::vector<std::string> answers = distinctAnswers();
  std::vector<KnownGame> games;
  auto startGame = [&] {
    KnownGame game;
    game.events.push_back(header());
    game.offer(text(server, "/start"));
    games.push_back(game);
  };
  // Game `number` answers with its own moves and records what it sees.
  auto play = [&](std::size_t number, const std::string& moves) {
    const std::string reply = text(server, "/kolo?id=" + std::to_string(number) + "&pohyby=" + moves);
    games[number - 1].answer(moves);
    if (moves.size() == 5) {
      EXPECT_TRUE(reply.starts_with(std::to_string(number) + "\n")) << reply;
      games[number - 1].offer(reply);
    } else {
      EXPECT_EQ(reply, std::string(tooFew) + "\n");
      games[number - 1].events.push_back(std::string(tooFew) + "\n");
    }
  };

  startGame();
  play(1, answers[1]);

  // Idle clients take one descriptor after another, up to the last free one;
  // a game starts and plays in the middle of it.
  // After each step the server holds exactly the idle connections (and its
  // listening socket): any connection of a finished request is closed.
  std::vector<Client> idle;
  while (server.openDescriptors() < kLimit - 1) {
    idle.push_back(server.connect());
    if (idle.size() == 10) {
      startGame();
      play(2, answers[2]);
    }
    ASSERT_TRUE(eventually([&] { return openSockets(server) == idle.size() + 1; })) << "connection not taken";
  }
  ASSERT_GE(idle.size(), 10u);

  // Each of these rounds takes the very last descriptor for its connection,
  // and so does a start: that game's file can only be made later.
  play(1, answers[1]);
  play(2, answers[2]);
  startGame();
  play(3, answers[3]);

  // More clients than the server can take: it reports the shortage and goes on.
  for (int extra = 0; extra < 10; ++extra) idle.push_back(server.connect());
  EXPECT_TRUE(server.waitForStderr("dravik: accept: resource exhausted (Too many open files)"));
  EXPECT_TRUE(server.running());

  // The load passes; everything is served as usual again.
  idle.clear();
  play(1, answers[1]);
  startGame();
  play(4, answers[4]);
  play(2, answers[2]);
  play(3, answers[3]);
  for (std::size_t number : {1, 2, 3, 4}) play(number, "1");
  EXPECT_TRUE(server.running());

  const std::map<std::string, std::string> files = filesIn(server.workDir() / "logy");
  ASSERT_EQ(files.size(), games.size());
  for (std::size_t number = 1; number <= games.size(); ++number) {
    EXPECT_EQ(wholeLogsOf(files, games[number - 1]), 1) << "game " << number << " has no complete log of its own";
  }
  if (::testing::Test::HasFailure()) {
    for (const auto& [name, content] : files) ADD_FAILURE() << name << ":\n" << content;
  }
}

// Log files are held open for at most half of the descriptors. Games
// started beyond that, many left running and others played to the end, each
// get their whole log all the same.
TEST(DescriptorShortageTest, GamesBeyondTheHeldLogFilesAreLoggedWhole) {
  ServerProcess server(DRAVIK_BINARY);
  writeFile(server.workDir() / "mapy" / "box.txt", boxBoard);
  server.setOpenFileLimit(64);
  ASSERT_TRUE(server.start({"{port}", "box.txt"}));
  const StderrOnFailure showStderr{server};

  constexpr int kLeftRunning = 40;
  constexpr int kPlayed = 20;
  std::string leftRunning;  // the log of each game that only started: they are all alike
  for (int number = 1; number <= kLeftRunning; ++number) {
    KnownGame game;
    game.offer(text(server, "/start"));
    leftRunning = header() + game.events[0];
  }
  const std::vector<std::string> answers = distinctAnswers();
  std::vector<KnownGame> played(kPlayed);
  for (KnownGame& game : played) {
    game.events.push_back(header());
    game.offer(text(server, "/start"));
  }
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < kPlayed; ++i) {
      const std::string id = std::to_string(kLeftRunning + 1 + i);
      const std::string moves = round == 0 ? answers[i] : "1";
      played[i].answer(moves);
      const std::string reply = text(server, "/kolo?id=" + id + "&pohyby=" + moves);
      if (round == 0) {
        played[i].offer(reply);
      } else {
        EXPECT_EQ(reply, std::string(tooFew) + "\n");
        played[i].events.push_back(reply);
      }
    }
  }

  const std::map<std::string, std::string> files = filesIn(server.workDir() / "logy");
  EXPECT_EQ(files.size(), static_cast<std::size_t>(kLeftRunning + kPlayed));
  EXPECT_EQ(std::count_if(files.begin(), files.end(), [&](const auto& file) { return file.second == leftRunning; }),
            kLeftRunning);
  for (int i = 0; i < kPlayed; ++i) {
    EXPECT_EQ(wholeLogsOf(files, played[i]), 1) << "game " << kLeftRunning + 1 + i << " has no complete log of its own";
  }
}

// The accept failures counted since the last line go out when the server
// stops. "konec" stops it a second after it is handled; only once its answer
// is read does the limit, lowered from outside, leave no descriptor. So every
// failure of accept comes later than that: the first one's line goes out at
// once, and the failures that follow (one every 50 ms, for a client left
// waiting) are counted for a line due a second after it, later than the stop.
// Only the stop can write them.
TEST(DescriptorShortageTest, AcceptFailuresStillCountedAtTheStopAreWritten) {
  ServerProcess server(DRAVIK_BINARY);
  server.setOpenFileLimit(64);
  ASSERT_TRUE(server.start());
  const StderrOnFailure showStderr{server};

  ASSERT_EQ(get(server, "/konec").status, "HTTP/1.0 200 OK");
  // Numbers 0 to 2 are taken, so no free number is below the limit: no
  // descriptor can be had. The hard limit stays, so that the leak check of a
  // sanitizer build can raise the soft one again at the end.
  const rlimit lowered{3, 64};
  ASSERT_EQ(::prlimit(server.pid(), RLIMIT_NOFILE, &lowered, nullptr), 0);
  // The accept thread may wait in accept with a number it took before the
  // limit was lowered; the first client then gets it. The other one waits,
  // and accept fails for it until the stop.
  Client taken = server.connect();
  Client waiting = server.connect();

  // The failures after the first have the rest of the second, less one
  // pause, to come: far longer than reading an answer, one prlimit and two
  // connects take, even in a sanitizer build on a loaded machine. Only a stop
  // that wakes late, past the counted line's due time, lets the accept thread
  // write that line itself; the stop then writes what was counted after it.
  // So one line or more follows the first; none does when the stop comes in
  // time and writes nothing.
  EXPECT_EQ(server.waitForExit(), testsupport::ExitStatus::exitedWith(0));
  const std::string failed = "dravik: accept: resource exhausted \\(Too many open files\\)";
  const std::string counted = failed + "( \\(([2-9]|[1-9][0-9]+) times\\))?";
  EXPECT_TRUE(std::regex_match(server.stderrText(), std::regex(failed + "\n(" + counted + "\n)+")));
}

// One GET on a fresh connection, for clients that run on while the server
// is killed: the body when a whole 200 answer came back, else nothing.
std::optional<std::string> tryGet(std::uint16_t port, const std::string& target) {
  const std::string wire = testsupport::tryRequest(port, "GET " + target + " HTTP/1.0\r\n\r\n");
  const std::size_t headEnd = wire.find("\r\n\r\n");
  const std::size_t lengthAt = wire.find("\r\nContent-Length: ");
  if (!wire.starts_with("HTTP/1.0 200 OK\r\n") || headEnd == std::string::npos || lengthAt > headEnd) {
    return std::nullopt;
  }
  const std::string body = wire.substr(headEnd + 4);
  if (std::stoul(wire.substr(lengthAt + 18)) != body.size()) return std::nullopt;
  return withoutCR(body);
}

// Several players play many games at once when the server is killed. Every
// log file then holds whole events only: a prefix, cut between two events,
// of one game's log as the players know it. Games that ended before the kill
// have their whole log.
TEST(KilledMidGameTest, EveryLogHoldsWholeEventsOfItsGame) {
  ServerProcess server(DRAVIK_BINARY);
  writeFile(server.workDir() / "mapy" / "box.txt", boxBoard);
  ASSERT_TRUE(server.start({"{port}", "box.txt"}));
  const StderrOnFailure showStderr{server};

  // The offers of seed 42, round by round: the same in every game.
  std::vector<std::string> offers;
  for (kolmar::Generator gen = kolmar::seedGenerator(42); offers.size() < 10;) {
    auto [offer, next] = kolmar::drawOffer(gen);
    offers.push_back(offer);
    gen = next;
  }

  constexpr int kPlayers = 4;
  constexpr int kGamesEach = 30;
  const std::vector<std::string> answers = distinctAnswers();
  ASSERT_GE(answers.size(), static_cast<std::size_t>(kPlayers * kGamesEach));
  std::atomic<int> replies{0};
  std::mutex known;
  std::vector<KnownGame> games;  // the games whose start was answered
  std::vector<bool> ended;       // and whether their final message came back

  auto player = [&](int index) {
    for (int g = 0; g < kGamesEach; ++g) {
      const int own = index * kGamesEach + g;
      KnownGame game;
      game.events.push_back(header());
      const std::optional<std::string> start = tryGet(server.port(), "/start");
      if (!start) return;
      game.offer(*start);
      const std::string id = start->substr(0, start->find('\n'));
      const int rounds = 2 + own % 4;
      bool over = false;
      for (int r = 0; r <= rounds && !over; ++r) {
        // The first answer names the game; the last has too few moves.
        const std::string moves = r == rounds ? "1" : answers[(own + 7 * r) % answers.size()];
        game.answer(moves);
        const std::optional<std::string> reply = tryGet(server.port(), "/kolo?id=" + id + "&pohyby=" + moves);
        if (!reply) {
          // Not answered: the server may still have logged the round, which
          // goes on with the next offer or ends with the message.
          game.events.push_back(moves.size() == 5 ? offers.at(r + 1) : std::string(tooFew) + "\n");
          std::lock_guard lock(known);
          games.push_back(game);
          ended.push_back(false);
          return;
        }
        ++replies;
        if (moves.size() == 5) {
          game.offer(*reply);
        } else {
          game.events.push_back(*reply);
          over = true;
        }
      }
      std::lock_guard lock(known);
      games.push_back(game);
      ended.push_back(over);
    }
  };
  std::vector<std::thread> players;
  for (int index = 0; index < kPlayers; ++index) players.emplace_back(player, index);

  // Killed in the middle of play: well after it started, long before it ends.
  EXPECT_TRUE(eventually([&] { return replies >= 150; }, 30s));
  server.sendSignal(SIGKILL);
  EXPECT_EQ(server.waitForExit(), testsupport::ExitStatus::killedBy(SIGKILL));
  for (std::thread& thread : players) thread.join();

  // A start whose answer was lost may have left a file of its own.
  const std::map<std::string, std::string> files = filesIn(server.workDir() / "logy");
  EXPECT_GE(files.size(), games.size());
  EXPECT_LE(files.size(), games.size() + kPlayers);
  std::vector<int> filesWithAnAnswer(games.size(), 0);
  std::vector<std::size_t> mostEvents(games.size(), 0);
  for (const auto& [name, content] : files) {
    bool fits = false;
    for (std::size_t i = 0; i < games.size(); ++i) {
      const std::optional<std::size_t> whole = wholeEventsOf(content, games[i]);
      if (!whole) continue;
      fits = true;
      if (*whole > 2) ++filesWithAnAnswer[i];  // header, first offer and the answer naming the game
      mostEvents[i] = std::max(mostEvents[i], *whole);
    }
    EXPECT_TRUE(fits) << name << " is not whole events of any game:\n" << content;
  }
  int endedGames = 0;
  for (std::size_t i = 0; i < games.size(); ++i) {
    EXPECT_LE(filesWithAnAnswer[i], 1) << "game " << i << " answered in more than one file";
    if (ended[i]) {
      ++endedGames;
      EXPECT_EQ(mostEvents[i], games[i].events.size()) << "game " << i << " lost the end of its log";
    }
  }
  EXPECT_GT(endedGames, 0);
}

}  // namespace
}  // namespace servertest
