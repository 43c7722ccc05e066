// Inside the game server: the State with its guarded games, the commands and
// the pages. Only the server module and its tests include this.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Kolmar/Game.h"
#include "Kolmar/HTTPServer.h"
#include "Kolmar/Server/Guarded.h"
#include "Kolmar/Util.h"

namespace kolmar {

// Map files live here, relative to the working directory.
inline constexpr std::string_view mapDirectory = "mapy";
// "konec" answers first and stops the server this much later.
inline constexpr std::chrono::seconds stopDelay{1};
// At the end of the process, kept log text is waited for at most this long.
inline constexpr std::chrono::milliseconds lastLogWriteBound{1000};

// A game behind its own lock, shared by the game table and the requests that
// use it: a reset drops it from the table while a round may still hold it.
// Its lock and the State's are never held together (see README.md, "Threads,
// locks and lifetimes").
using SharedGame = std::shared_ptr<Guarded<Game>>;
using GameTable = std::map<std::int32_t, SharedGame>;

// One game server's settings for new games and its games since the last reset.
struct State {
  Board board;               // the board new games begin on
  std::int32_t seed = 0;     // the seed of every new game
  std::int32_t timeout = 0;  // seconds per answer in new games; 0 or less: no limit
  GameTable games;           // by number, since the start or the last reset
};

// What the handler keeps: the guarded State, the port it serves (shown on the
// main page) and the program's own name (for "novy").
struct GameServer {
  GameServer(State initial, std::uint16_t servedPort, std::string ownName)
      : state(std::move(initial)), port(servedPort), programName(std::move(ownName)) {}
  Guarded<State> state;
  const std::uint16_t port;
  const std::string programName;
};

// ---------------------------------------------------------------------------
// Fixed answers.

// The plain-text answer to a game number that names no game.
Reply noSuchGameAnswer();
// The plain-text answer to a round sent to a game that is over.
Reply finishedGameAnswer();
// The plain-text answer to a request without the argument `name`.
Reply missingArgumentAnswer(std::string_view name);
// The page that "konec" answers with: the heading "Nashledanou".
Reply goodbyePage();
// The page that sends the browser back to the main page.
Reply redirectHome();

// ---------------------------------------------------------------------------
// State and commands.

// The board of the command line's board file: "mapy/" + name, or the name
// itself when it begins with "/". Raises the file failure or the board message.
Board readBoardFile(const std::string& name);

// The server's Handler: the answer of the command that `path` names, or
// nothing (404) for a path that is no command. Raises what the command raises.
Reply dispatch(GameServer& server, const std::string& path, const QueryParams& params, StopSignal& stopSignal);

// Runs `command` with the values of the first pairs named `names`, in that
// order; the first missing name gets the missing-argument answer.
Reply withArgs(const QueryParams& params, std::initializer_list<std::string_view> names,
               const std::function<Reply(const std::vector<std::string>&)>& command);

// The game numbered `id`, or null when there is none (or no number). Holds
// the State's lock only to copy that one pointer out of the table.
SharedGame findGame(const GameServer& server, std::optional<std::int32_t> id);

// "start": adds a new game under the next number and answers its number,
// board and first offer. Raises when no number is left or the game cannot be
// created; the table is then unchanged.
Reply startGame(GameServer& server);
// "kolo": plays `movesText`, upper-cased, as the answer to the current offer
// of game `idText` and answers its next board and offer or its final message
// (or the no-such-game or finished-game answer). Raises what the round raises;
// the game is then unchanged.
Reply playGameRound(GameServer& server, const std::string& idText, const std::string& movesText);
// "reset": drops every game and answers the redirect to the main page.
Reply resetServer(GameServer& server);
// "konec": answers the goodbye page and sets `stopSignal` to trigger
// stopDelay later (without a thread of its own).
Reply stopServer(StopSignal& stopSignal);
// "novy": starts the program again with `portText` as its only argument and
// answers the redirect. Raises only when no process could be made.
Reply startNewServer(const GameServer& server, const std::string& portText);

// Every character replaced by its simple Unicode upper-case mapping.
std::string upperCase(std::string_view text);

// Starts "./" + programName with the single argument `argument`, without
// waiting for it. Raises a SystemFailure only when no process could be made.
void startProcess(const std::string& programName, const std::string& argument);

// ---------------------------------------------------------------------------
// Settings ("nastav").

// Exactly one of the fields is set: the one setting to replace.
struct SettingChange {
  std::optional<Board> board;
  std::optional<std::int32_t> seed;
  std::optional<std::int32_t> timeout;
};

// The change that a setting asks for, or the message that refuses it. Reads
// the map file for "soubor"; never touches a State.
Outcome<SettingChange> settingUpdate(std::string_view name, const std::string& value);
// Replaces the one field of `state` that `change` sets.
void applySetting(State& state, const SettingChange& change);
// Applies the setting `name` = `value` and answers the redirect, or answers
// the plain-text message that refuses it and leaves the State as it was.
Reply changeSetting(GameServer& server, std::string_view name, const std::string& value);
// "nastav": changeSetting with the request's only parameter; any other number
// of parameters gets the plain-text refusal.
Reply settingsCommand(GameServer& server, const QueryParams& params);

// ---------------------------------------------------------------------------
// Pages.

// One game as the main page shows it: its number and its state as copied
// out under the game's lock.
struct GameRow {
  std::int32_t number;
  GameStateCopy state;
};

// The entry names of "mapy" as bytes, in listing order; raises when the
// folder cannot be listed.
std::vector<std::string> listMapDirectory();
// Whether "mapy/" + name exists (following links) and is not a folder.
bool isMapFile(const std::string& name);
// The map file names to offer: listed, kept by isMapFile, sorted by byte
// value; empty when the folder cannot be listed.
std::vector<std::string> mapFileNames();

// Appends the main page's body (its heading and its table, without the head
// and tail that htmlPage adds) for the given settings, map names (one
// character per byte of the file name) and game rows (newest first).
void mainPageBody(std::string& out, std::uint16_t port, std::int32_t timeout, std::int32_t seed,
                  const std::vector<std::string>& mapNames, const Board& board, const std::vector<GameRow>& rows);
// The main page (the empty path) with the server's settings, map files and
// games as they are now.
Reply mainPage(const GameServer& server);
// "hra": the history page of game `idText`, or the no-such-game answer.
Reply gamePage(const GameServer& server, const std::string& idText);

}  // namespace kolmar
