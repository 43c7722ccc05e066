// Inside the game server: the State with its game cells, the commands and
// the pages. Only the server module and its tests include this.
#pragma once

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
#include "Kolmar/Server/Cell.h"
#include "Kolmar/Util.h"

namespace kolmar {

// Map files live here, relative to the working directory.
inline constexpr std::string_view mapDirectory = "mapy";
// "konec" answers first and stops the server this much later.
inline constexpr std::int64_t microsPerSecond = 1'000'000;

using GameCell = std::shared_ptr<Cell<Game>>;
using GameTable = std::map<std::int32_t, GameCell>;

// One game server's settings for new games and its games since the last reset.
struct State {
  Board stateBoard;
  std::int32_t stateSeed = 0;
  std::int32_t stateTimeout = 0;
  GameTable stateGames;
};

// What the handler keeps: the State cell, the port it serves (shown on the
// main page) and the program's own name (for "novy").
struct Server {
  Server(State initial, std::uint16_t port, std::string programName)
      : state(std::move(initial)), port(port), programName(std::move(programName)) {}
  Cell<State> state;
  const std::uint16_t port;
  const std::string programName;
};

// ---------------------------------------------------------------------------
// Fixed answers.

Reply plainText(std::string text);  // text/plain, with the closing "\n" added
Reply noSuchGame();
Reply finishedGame();
Reply missingArgument(std::string_view name);
Reply goodbyePage();
Reply redirectHome();

// ---------------------------------------------------------------------------
// State and commands.

// The board of the command line's board file: "mapy/" + name, or the name
// itself when it begins with "/". Raises the file failure or the board message.
Board readBoardFile(const std::string& name);

Reply dispatch(Server& server, const std::string& path, const QueryParams& params, StopSignal& stop);

// Runs `command` with the values of the first pairs named `names`, in that
// order; the first missing name gets the missing-argument answer.
Reply withArgs(const QueryParams& params, std::initializer_list<std::string_view> names,
               const std::function<Reply(const std::vector<std::string>&)>& command);

// The cell of the game numbered `id`, or null when there is none. Holds the
// State's lock only to copy that one pointer out of the table.
GameCell findGame(const Server& server, std::optional<std::int32_t> id);

Reply startGame(Server& server);
Reply gameRound(Server& server, const std::string& idText, const std::string& movesText);
Reply resetServer(Server& server);
Reply stopServer(StopSignal& stop);
Reply newServer(const Server& server, const std::string& portText);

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
void applySetting(State& state, const SettingChange& change);
Reply changeSetting(Server& server, std::string_view name, const std::string& value);
Reply settingsCommand(Server& server, const QueryParams& params);

// ---------------------------------------------------------------------------
// Pages.

// One game as the main page shows it: its number and its state as copied
// out of its cell.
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

// The main page for the given settings, map names (one character per byte of
// the file name) and game rows (newest first).
void mainPageBody(std::string& out, std::uint16_t port, std::int32_t timeout, std::int32_t seed,
                  const std::vector<std::string>& mapNames, const Board& board, const std::vector<GameRow>& rows);
Reply mainPage(const Server& server);
Reply gamePage(const Server& server, const std::string& idText);

}  // namespace kolmar
