// The real program under faults from outside: a shortage of descriptors and
// a kill in the middle of play. Logs are checked against what the clients
// sent and received.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "server/ServerTestUtil.h"

namespace servertest {
namespace {

using testsupport::Client;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The robot is walled in on all four sides: forward and back moves are
// stopped, so any five offered moves lead to the next round, and an answer of
// fewer moves ends the game with the same message every time.
const Rows& boxRows() {
  static const Rows rows = [] {
    Rows r(20, std::string(20, '.'));
    r[8][9] = r[10][9] = r[9][8] = r[9][10] = 'X';
    r[19][19] = '$';
    return r;
  }();
  return rows;
}
constexpr std::string_view boxStart = "10 10 N";
constexpr std::string_view tooFew = "Chyba: Mene nez 5 pohybu a Tobik nedorazil do cile.";

// Every offer holds 1, 2, 3, L and R at least once, so each of these
// answers is always offered; they differ, so that a log names its game.
std::vector<std::string> distinctAnswers() {
  std::string moves = "123LR";
  std::vector<std::string> all;
  do all.push_back(moves);
  while (std::next_permutation(moves.begin(), moves.end()));
  return all;
}

// What a game's log holds, event by event, as the players know it: the
// header, then offers, answer lines and the final message. The milliseconds
// of an answer line are not known to the player and are matched as digits.
struct KnownGame {
  std::vector<std::string> events;
  void offer(std::string_view reply) {  // the offer is the reply's last line
    std::string body(reply.substr(0, reply.size() - 1));
    events.push_back(body.substr(body.rfind('\n') + 1));
  }
  void answer(std::string_view moves) { events.push_back(" -> " + std::string(moves) + " po *ms\n"); }
};

std::string header() { return boardText(boxRows(), boxStart) + "Timeout: 0, seed: 42\n"; }

// How many whole events of `game` the file holds from its start; nothing when
// the file holds anything other than whole events of that game.
std::optional<std::size_t> wholeEventsOf(const std::string& file, const KnownGame& game) {
  static const std::regex answerLine(R"( -> ([123LRZ]*) po -?\d+ms\n)");
  std::size_t at = 0;
  std::size_t count = 0;
  for (const std::string& event : game.events) {
    if (at == file.size()) return count;
    if (event.starts_with(" -> ")) {
      std::smatch line;
      const std::string rest = file.substr(at);
      if (!std::regex_search(rest, line, answerLine, std::regex_constants::match_continuous) ||
          " -> " + line[1].str() + " po *ms\n" != event) {
        return std::nullopt;
      }
      at += line.length(0);
    } else {
      if (file.compare(at, event.size(), event) != 0) return std::nullopt;
      at += event.size();
    }
    ++count;
  }
  return at == file.size() ? std::optional(count) : std::nullopt;
}

std::map<std::string, std::string> logFiles(const ServerProcess& server) {
  std::map<std::string, std::string> files;
  const auto dir = server.workDir() / "logy";
  if (!std::filesystem::is_directory(dir)) return files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    files[entry.path().filename().string()] = content.str();
  }
  return files;
}

// Polls `done` until it holds or `cap` has passed.
template <class Condition>
bool waitFor(Condition done, std::chrono::milliseconds cap = 10s) {
  const auto deadline = Clock::now() + cap;
  while (!done()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// With fewer descriptors than clients, the server refuses what it cannot
// take, goes on serving the connections it holds, and serves normally once
// the load has passed. Rounds played while not one descriptor was free still
// reach their games' logs, and every log ends up whole.
TEST(DescriptorShortageTest, ServerOutlastsItAndRunningGamesKeepTheirLogs) {
  constexpr unsigned long kLimit = 40;
  ServerProcess server(DRAVIK_BINARY);
  writeFile(server.workDir() / "mapy" / "box.txt", boardText(boxRows(), boxStart));
  server.setOpenFileLimit(kLimit);
  ASSERT_TRUE(server.start({"{port}", "box.txt"}));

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
  std::vector<Client> idle;
  while (server.openDescriptors() < kLimit - 1) {
    const std::size_t before = server.openDescriptors();
    idle.push_back(server.connect());
    ASSERT_TRUE(waitFor([&] { return server.openDescriptors() > before; })) << "connection not taken";
    if (idle.size() == 10) {
      startGame();
      play(2, answers[2]);
    }
  }
  ASSERT_GE(idle.size(), 10u);

  // Each of these rounds takes the very last descriptor for its connection.
  play(1, answers[1]);
  play(2, answers[2]);

  // More clients than the server can take: it reports the shortage and goes on.
  for (int extra = 0; extra < 10; ++extra) idle.push_back(server.connect());
  EXPECT_TRUE(server.waitForStderr("dravik: accept: resource exhausted (Too many open files)"));
  EXPECT_TRUE(server.running());

  // The load passes; everything is served as usual again.
  idle.clear();
  play(1, answers[1]);
  startGame();
  play(3, answers[3]);
  play(2, answers[2]);
  for (std::size_t number : {1, 2, 3}) play(number, "1");
  EXPECT_TRUE(server.running());

  const std::map<std::string, std::string> files = logFiles(server);
  ASSERT_EQ(files.size(), games.size());
  for (std::size_t number = 1; number <= games.size(); ++number) {
    const KnownGame& game = games[number - 1];
    const auto whole = std::count_if(files.begin(), files.end(), [&](const auto& file) {
      return wholeEventsOf(file.second, game) == game.events.size();
    });
    EXPECT_EQ(whole, 1) << "game " << number << " has no complete log of its own";
  }
  if (::testing::Test::HasFailure()) {
    for (const auto& [name, content] : files) ADD_FAILURE() << name << ":\n" << content;
  }
}

}  // namespace
}  // namespace servertest
