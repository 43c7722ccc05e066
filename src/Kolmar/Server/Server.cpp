// The game server's state and its request handler: the path table, the
// commands that start games, play rounds, reset and stop the server, and the
// fixed answers.
#include "Kolmar/Server.h"

#include <malloc.h>

#include <algorithm>
#include <clocale>
#include <cwctype>
#include <limits>
#include <locale.h>
#include <thread>
#include <utility>
#include <variant>
#include <wctype.h>

#include "Kolmar/HTML.h"
#include "Kolmar/Server/ServerState.h"

namespace kolmar {

// ---------------------------------------------------------------------------
// Fixed answers.

Reply noSuchGameAnswer() { return textResponse("Chyba: Nezname identifikacni cislo hry."); }

Reply finishedGameAnswer() { return textResponse("Chyba: Hra s timto identifikacnim cislem uz skoncila."); }

Reply missingArgumentAnswer(std::string_view name) {
  std::string text = "Chyba: Chybi HTTP argument ";
  text += name;
  text += ".";
  return textResponse(std::move(text));
}

Reply goodbyePage() { return htmlPage([](std::string& out) { heading(out, "Nashledanou"); }); }

Reply redirectHome() { return redirectPage(""); }

// ---------------------------------------------------------------------------
// Building the server.

Board readBoardFile(const std::string& name) {
  const std::string path = name.starts_with('/') ? name : std::string(mapDirectory) + "/" + name;
  Outcome<Board> parsed = parseBoard(decodeFromLocale(readFileBytes(path), path));
  if (!parsed.hasValue()) throw Failure(parsed.message());
  return parsed.value();
}

namespace {

// The server's call at the end of the process (BuiltServer::beforeExit):
// writes the log text kept for want of a descriptor, within its bound, and
// reports in one line what even then is not written.
void writeKeptLogTextAtExit(const std::string& programName) noexcept {
  try {
    const UnwrittenLogs unwritten = writeKeptLogTextBeforeExit(lastLogWriteBound);
    if (unwritten.files > 0) reportError(programName, lostLogTextReport(unwritten));
  } catch (...) {
    // Nothing more can be said about the logs at this point.
  }
}

}  // namespace

BuiltServer makeServer(std::uint16_t port, const std::optional<std::string>& boardFile, std::int32_t timeout,
                       std::int32_t seed, const std::string& programName) {
  Board board = boardFile ? readBoardFile(*boardFile) : builtInBoard();
  auto server = std::make_shared<GameServer>(State{std::move(board), seed, timeout, {}}, port, programName);
  Handler handler = [server](const std::string& path, const QueryParams& params, StopSignal& stopSignal) {
    return dispatch(*server, path, params, stopSignal);
  };
  return BuiltServer{std::move(handler), &retryPendingLogs, [programName] { writeKeptLogTextAtExit(programName); }};
}

// ---------------------------------------------------------------------------
// The path table.

Reply dispatch(GameServer& server, const std::string& path, const QueryParams& params, StopSignal& stopSignal) {
  // A request holds a descriptor, so there may be one for the log text that
  // waits for one, such as the last lines of a game that ended in a shortage.
  retryPendingLogs();
  if (path == "kolo") {
    return withArgs(params, {"id", "pohyby"},
                    [&](const std::vector<std::string>& v) { return playGameRound(server, v[0], v[1]); });
  }
  if (path == "start") return startGame(server);
  if (path.empty()) return mainPage(server);
  if (path == "hra") {
    return withArgs(params, {"id"}, [&](const std::vector<std::string>& v) { return gamePage(server, v[0]); });
  }
  if (path == "konec") return stopServer(stopSignal);
  if (path == "nastav") return settingsCommand(server, params);
  if (path == "novy") {
    return withArgs(params, {"port"}, [&](const std::vector<std::string>& v) { return startNewServer(server, v[0]); });
  }
  if (path == "reset") return resetServer(server);
  return std::nullopt;
}

Reply withArgs(const QueryParams& params, std::initializer_list<std::string_view> names,
               const std::function<Reply(const std::vector<std::string>&)>& command) {
  std::vector<std::string> values;
  values.reserve(names.size());
  for (std::string_view name : names) {
    const std::string* value = lookupParam(params, name);
    if (value == nullptr) return missingArgumentAnswer(name);
    values.push_back(*value);
  }
  return command(values);
}

// ---------------------------------------------------------------------------
// Commands.

SharedGame findGame(const GameServer& server, std::optional<std::int32_t> id) {
  return server.state.inspect([&](const State& state) -> SharedGame {
    if (!id) return nullptr;
    auto found = state.games.find(*id);
    return found == state.games.end() ? nullptr : found->second;
  });
}

Reply startGame(GameServer& server) {
  // The State stays locked while the game is created, so starts are
  // serialised; the new game becomes reachable only by the insertion at the
  // very end, after everything that can fail. (The one place that holds the
  // State across game work; see README.md, "Threads, locks and lifetimes".)
  auto [number, game] = server.state.modify([](State& state) {
    std::int32_t next = 1;
    if (!state.games.empty()) {
      const std::int32_t largest = state.games.rbegin()->first;
      if (largest == std::numeric_limits<std::int32_t>::max()) {
        throw Failure("Nelze pridelit dalsi identifikacni cislo hry.");
      }
      next = largest + 1;
    }
    Game created = newGame(state.board, state.seed, state.timeout);
    state.games.emplace(next, std::make_shared<Guarded<Game>>(created));
    return std::pair{next, std::move(created)};
  });
  std::string body;
  showGame(body, number, game);
  return textResponse(std::move(body));
}

Reply playGameRound(GameServer& server, const std::string& idText, const std::string& movesText) {
  const std::optional<std::int32_t> id = parseInt32(idText);
  // Only the game's pointer is copied out of the table, so a round costs the
  // same however many games there are.
  const SharedGame shared = findGame(server, id);
  if (!shared) return noSuchGameAnswer();

  // The game stays locked for the whole round, and the State is not (see
  // README.md, "Threads, locks and lifetimes"); a finished game is put back
  // as it is.
  bool finished = false;
  const Game played = shared->update([&](const Game& game) {
    finished = !std::holds_alternative<Board>(game.state);
    return finished ? game : playRound(game, upperCase(movesText));
  });
  if (finished) return finishedGameAnswer();
  std::string body;
  showGame(body, *id, played);
  return textResponse(std::move(body));
}

Reply resetServer(GameServer& server) {
  // The dropped games are released after the lock is given back.
  GameTable dropped;
  server.state.modify([&](State& state) { dropped.swap(state.games); });
  return redirectHome();
}

Reply stopServer(StopSignal& stopSignal) {
  // The goodbye page goes out first; the server stops stopDelay later. The
  // thread that waits for the signal waits until then, so the stop needs no
  // thread of its own and works when none can be started.
  stopSignal.triggerAfter(stopDelay);
  return goodbyePage();
}

Reply startNewServer(const GameServer& server, const std::string& portText) {
  startProcess(server.programName, portText);
  return redirectHome();
}

// ---------------------------------------------------------------------------
// Upper-casing of the moves.

namespace {

// The C.UTF-8 locale for its Unicode case tables; null when unavailable.
locale_t caseLocale() {
  static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return locale;
}

}  // namespace

std::string upperCase(std::string_view text) {
  const locale_t locale = caseLocale();
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    char32_t c = nextCodePoint(text, pos);
    if (locale != static_cast<locale_t>(0)) {
      c = static_cast<char32_t>(towupper_l(static_cast<wint_t>(c), locale));
    } else if (c >= U'a' && c <= U'z') {
      c = c - U'a' + U'A';
    }
    appendUtf8(out, c);
  }
  return out;
}

// Pages are built and answered in buffers as large as the page, one or two
// per request in flight. By default the allocator gives such buffers back to
// the system when they are freed (unmapping them, or trimming the heap they
// sit at the top of), and every request then takes page faults to touch the
// same amount of fresh memory again. Fixed thresholds keep buffers of up to
// 32 MiB in the heaps for reuse; larger ones are still mapped for each use.
// Kept memory is reused only within its heap, so the heaps are limited to
// one per core: with one heap per connection thread, each would keep its own
// largest pages and the process would hold far more than is ever in use.
void keepPageBuffers() {
  constexpr int kLargestKeptBuffer = 32 * 1024 * 1024;
  ::mallopt(M_MMAP_THRESHOLD, kLargestKeptBuffer);
  ::mallopt(M_TRIM_THRESHOLD, kLargestKeptBuffer);
  ::mallopt(M_ARENA_MAX, static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
}

}  // namespace kolmar
