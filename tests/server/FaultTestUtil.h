// Helpers of the fault tests, which run the real program under faults from
// outside and check its logs against what the clients sent and received.
#pragma once

#include <algorithm>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "server/ServerTestUtil.h"
#include "support/Descriptors.h"

namespace servertest {

// The robot is walled in on all four sides: forward and back moves are
// stopped, so any five offered moves lead to the next round, and an answer of
// fewer moves ends the game with the same message every time.
inline const std::string boxBoard = boardText(testsupport::walledInField(), std::string(testsupport::walledInStart) + "\n");
inline constexpr std::string_view tooFew = "Chyba: Mene nez 5 pohybu a Tobik nedorazil do cile.";

// Every offer holds 1, 2, 3, L and R at least once, so each of these
// answers is always offered; they differ, so that a log names its game.
inline std::vector<std::string> distinctAnswers() {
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

inline std::string header() { return boxBoard + "Timeout: 0, seed: 42\n"; }

// How many whole events of `game` the file holds from its start; nothing when
// the file holds anything other than whole events of that game.
inline std::optional<std::size_t> wholeEventsOf(const std::string& file, const KnownGame& game) {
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

// How many of `files` (by name) hold the whole log of `game`.
inline long wholeLogsOf(const std::map<std::string, std::string>& files, const KnownGame& game) {
  return std::count_if(files.begin(), files.end(),
                       [&](const auto& file) { return wholeEventsOf(file.second, game) == game.events.size(); });
}

// The sockets the program holds: its listening socket and its connections.
inline std::size_t openSockets(const ServerProcess& server) {
  const std::map<int, std::string> descriptors = testsupport::openDescriptors(server.pid());
  return static_cast<std::size_t>(std::count_if(descriptors.begin(), descriptors.end(), [](const auto& descriptor) {
    return descriptor.second.starts_with("socket:");
  }));
}

// Shows, when the test has failed, what the program wrote to standard error.
struct StderrOnFailure {
  const ServerProcess& server;
  ~StderrOnFailure() {
    if (::testing::Test::HasFailure()) ADD_FAILURE() << "standard error of the program:\n" << server.stderrText();
  }
};

}  // namespace servertest
