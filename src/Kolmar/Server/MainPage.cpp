// The main page: the server's controls, the board editor and settings for new
// games, the map files to choose from, and every game with its state.
#include <algorithm>
#include <charconv>
#include <dirent.h>
#include <sys/stat.h>
#include <utility>

#include "Kolmar/HTML.h"
#include "Kolmar/Server/ServerState.h"
#include "Kolmar/Url.h"

namespace kolmar {

// ---------------------------------------------------------------------------
// The map folder.

std::vector<std::string> listMapDirectory() {
  const std::string folder(mapDirectory);
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) throw SystemFailure(folder, "opendir", errno);
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) break;
    names.emplace_back(entry->d_name);
  }
  const int error = errno;
  ::closedir(dir);
  if (error != 0) throw SystemFailure(folder, "readdir", error);
  return names;
}

bool isMapFile(const std::string& name) {
  const std::string path = std::string(mapDirectory) + "/" + name;
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && !S_ISDIR(status.st_mode);
}

std::vector<std::string> mapFileNames() {
  std::vector<std::string> names;
  try {
    names = listMapDirectory();
  } catch (const std::exception&) {
    return {};  // no folder, or one that cannot be read: no maps to offer
  }
  std::erase_if(names, [](const std::string& name) { return !isMapFile(name); });
  // std::string compares bytes as unsigned values, which is the order of the
  // characters that the bytes become.
  std::sort(names.begin(), names.end());
  return names;
}

// ---------------------------------------------------------------------------
// Page blocks.

namespace {

// A form whose only control is a submit button.
void buttonForm(std::string& out, std::string_view action, std::string_view label) {
  form(out, action, [&](std::string& o) { submitButton(o, label); });
}

// A form with one text field and an unnamed submit button.
void fieldForm(std::string& out, std::string_view action, std::string_view name, std::string_view value,
               std::string_view label) {
  form(out, action, [&](std::string& o) {
    textField(o, name, value);
    submitButton(o, label);
  });
}

// Each map name links to the setting that loads it. Names are file names, so
// they are escaped for HTML wherever they go into the page.
void mapLinks(std::string& out, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    link(out, escaped("nastav?soubor=" + encodeParam(name), EscapeSet::markupAndQuotes),
         escaped(name, EscapeSet::markupAndQuotes));
    out += "<br>";
  }
}

void serverBox(std::string& out, std::uint16_t port) {
  fieldset(out, "Server", [&](std::string& o) {
    table(o, {{
                 [](std::string& c) { buttonForm(c, "reset", "Reset serveru"); },
                 [&](std::string& c) { fieldForm(c, "novy", "port", std::to_string(port), "Nový server na daném portu"); },
                 [](std::string& c) { buttonForm(c, "konec", "Zastavit server"); },
             }});
  });
}

void boardForm(std::string& out, const Board& board) {
  form(out, "nastav", [&](std::string& o) {
    table(o, {
                 {[&](std::string& c) { textArea(c, "mapa", [&](std::string& t) { showBoard(t, board); }); }},
                 {[](std::string& c) { submitButton(c, "Použít mapu"); }},
             });
  });
}

void sideTable(std::string& out, std::int32_t timeout, std::int32_t seed, const std::vector<std::string>& mapNames) {
  table(out, {
                 {[&](std::string& c) { fieldset(c, "Existující mapy", [&](std::string& f) { mapLinks(f, mapNames); }); }},
                 {[&](std::string& c) {
                   fieldset(c, "Seed", [&](std::string& f) { fieldForm(f, "nastav", "seed", std::to_string(seed), "Použít"); });
                 }},
                 {[&](std::string& c) {
                   fieldset(c, "Timeout",
                            [&](std::string& f) { fieldForm(f, "nastav", "timeout", std::to_string(timeout), "Použít"); });
                 }},
             });
}

void newGameBox(std::string& out, std::int32_t timeout, std::int32_t seed, const std::vector<std::string>& mapNames,
                const Board& board) {
  fieldset(out, "Nová hra", [&](std::string& o) {
    table(o, {{
                 [&](std::string& c) { boardForm(c, board); },
                 [&](std::string& c) { sideTable(c, timeout, seed, mapNames); },
             }});
  });
}

constexpr std::string_view gameLabel = "Hra číslo ";
constexpr std::string_view gameLabelEnd = "<br>";
constexpr std::string_view historyAddress = "hra?id=";
constexpr std::string_view historyLabel = "Průběh hry";
// A game row without its state, with room for two numbers of 11 characters.
constexpr std::size_t gameRowMarkup = rowStart.size() + 2 * (cellStart.size() + cellEnd.size()) + rowEnd.size() +
                                      gameLabel.size() + gameLabelEnd.size() + linkStart.size() +
                                      historyAddress.size() + attributeEnd.size() + historyLabel.size() +
                                      linkEnd.size() + 2 * 11;

// The games box: a row per game, its number with the link to its history,
// and its state. The row blocks are templates, so a row per game costs no
// more than writing its fragments in place.
void gamesBox(std::string& out, const std::vector<GameRow>& rows) {
  fieldset(out, "Probíhající hry", [&rows](std::string& box) {
    tableBlock(box, [&rows](std::string& tableBody) {
      for (const GameRow& row : rows) {
        char number[16];
        const auto [end, error] = std::to_chars(number, number + sizeof number, row.number);
        const std::string_view digits(number, static_cast<std::size_t>(end - number));
        rowBlock(tableBody, [&](std::string& cells) {
          cellBlock(cells, [&](std::string& o) {
            o += gameLabel;
            o += digits;
            o += gameLabelEnd;
            o += linkStart;
            o += historyAddress;
            o += digits;
            o += attributeEnd;
            o += historyLabel;
            o += linkEnd;
          });
          cellBlock(cells, [&](std::string& o) { showGameState(o, row.state); });
        });
      }
    });
  });
}

// Room for the whole page: the fixed part, the board editor, the map links
// (escaping can make a name up to six times longer, twice, plus its encoded
// form in the link) and each game row.
std::size_t mainPageSizeBound(const std::vector<std::string>& mapNames, const std::vector<GameRow>& rows) {
  constexpr std::size_t fixedPart = 8 * 1024;
  std::size_t size = fixedPart;
  for (const std::string& name : mapNames) size += 64 + 24 * name.size();
  PictureSizes pictures;
  for (const GameRow& row : rows) size += gameRowMarkup + pictures.gameState(row.state);
  return size;
}

}  // namespace

void mainPageBody(std::string& out, std::uint16_t port, std::int32_t timeout, std::int32_t seed,
                  const std::vector<std::string>& mapNames, const Board& board, const std::vector<GameRow>& rows) {
  out.reserve(out.size() + mainPageSizeBound(mapNames, rows));
  heading(out, "Dravik server");
  table(out, {
                 {[&](std::string& c) { serverBox(c, port); }},
                 {[&](std::string& c) { newGameBox(c, timeout, seed, mapNames, board); }},
                 {[&](std::string& c) { gamesBox(c, rows); }},
             });
}

Reply mainPage(const GameServer& server) {
  struct Settings {
    Board board;
    std::int32_t seed;
    std::int32_t timeout;
  };
  const Settings settings = server.state.inspect(
      [](const State& state) { return Settings{state.board, state.seed, state.timeout}; });

  std::vector<std::string> mapNames = mapFileNames();
  for (std::string& name : mapNames) name = bytesToText(name);

  // The State is read again for the games, newest first; each game's state
  // is then copied under its own lock, one game at a time, after the State's
  // is given back (see README.md, "Threads, locks and lifetimes"), and
  // rendered after that lock is given back too.
  // The table is walked once, and the room for it taken before the walk.
  std::vector<std::pair<std::int32_t, SharedGame>> games;
  server.state.inspect([&games](const State& state) {
    games.reserve(state.games.size());
    for (auto game = state.games.rbegin(); game != state.games.rend(); ++game) games.push_back(*game);
  });
  std::vector<GameRow> rows(games.size());
  for (std::size_t i = 0; i < games.size(); ++i) {
    rows[i].number = games[i].first;
    games[i].second->inspect([&](const Game& game) { copyGameState(game, rows[i].state); });
  }

  return htmlPage([&](std::string& out) {
    mainPageBody(out, server.port, settings.timeout, settings.seed, mapNames, settings.board, rows);
  });
}

// ---------------------------------------------------------------------------
// The history page of one game.

Reply gamePage(const GameServer& server, const std::string& idText) {
  const std::optional<std::int32_t> id = parseInt32(idText);
  const SharedGame shared = findGame(server, id);
  if (!shared) return noSuchGameAnswer();
  const Game game = shared->read();

  return htmlPage([&](std::string& out) {
    // Room for the rest of the page: the heading, the table and the tail.
    out.reserve(out.size() + 64 + roundsTableSizeBound(game) + pageTail.size());
    heading(out, std::string(gameLabel) + std::to_string(*id));
    showRoundsTable(out, game);
  });
}

}  // namespace kolmar
