// "nastav": the board, seed and time limit for games started from now on.
// Every setting is read and checked before the State is locked; the lock is
// held only to replace the one field.
#include <cerrno>
#include <utility>

#include "Kolmar/Server/ServerState.h"

namespace kolmar {

namespace {

Outcome<SettingChange> boardChange(Outcome<Board> parsed) {
  if (!parsed.hasValue()) return Outcome<SettingChange>::message(parsed.message());
  SettingChange change;
  change.board = std::move(parsed.value());
  return Outcome<SettingChange>::value(std::move(change));
}

// A map name may not leave the map folder: no absolute name, no ".."
// component, and no NUL byte, which would cut the path short. Tested on the
// bytes that reach the file system, after each character lost its high bits.
bool leavesMapDirectory(std::string_view nameBytes) {
  if (nameBytes.starts_with('/')) return true;
  if (nameBytes.find('\0') != std::string_view::npos) return true;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = nameBytes.find('/', start);
    const std::string_view component = nameBytes.substr(start, slash == std::string_view::npos ? slash : slash - start);
    if (component == "..") return true;
    if (slash == std::string_view::npos) return false;
    start = slash + 1;
  }
}

Outcome<SettingChange> mapFileChange(const std::string& name) {
  // Messages name the path as the text the client sent; the file system gets
  // one byte per character.
  const std::string textPath = std::string(mapDirectory) + "/" + name;
  const std::string nameBytes = textToBytes(name);
  if (leavesMapDirectory(nameBytes)) {
    // Built from its pieces: a failure's text would end at a NUL of the name.
    const std::string cause = SystemFailure("", operation::openFile, ENOENT).what();
    return Outcome<SettingChange>::message("Chyba: " + textPath + ": " + cause);
  }
  const std::string path = std::string(mapDirectory) + "/" + nameBytes;
  std::string content;
  try {
    content = decodeFromLocale(readFileBytes(path), textPath);
  } catch (const Failure& failure) {
    std::string text = failure.what();
    if (text.starts_with(path + ": ")) text.replace(0, path.size(), textPath);
    return Outcome<SettingChange>::message("Chyba: " + text);
  }
  return boardChange(parseBoard(content));
}

Outcome<SettingChange> numberChange(const std::string& value, std::optional<std::int32_t> SettingChange::*field,
                                    const char* message) {
  const std::optional<std::int32_t> number = parseInt32(value);
  if (!number) return Outcome<SettingChange>::message(message);
  SettingChange change;
  change.*field = *number;
  return Outcome<SettingChange>::value(std::move(change));
}

}  // namespace

Outcome<SettingChange> settingUpdate(std::string_view name, const std::string& value) {
  if (name == "mapa") return boardChange(parseBoard(value));
  if (name == "seed") return numberChange(value, &SettingChange::seed, "Chyba: Seed je ve spatnem formatu.");
  if (name == "soubor") return mapFileChange(value);
  if (name == "timeout") return numberChange(value, &SettingChange::timeout, "Chyba: Timeout je ve spatnem formatu.");
  return Outcome<SettingChange>::message("Chyba: Neznamy parametr " + std::string(name) + " k nastaveni.");
}

void applySetting(State& state, const SettingChange& change) {
  if (change.board) state.board = *change.board;
  if (change.seed) state.seed = *change.seed;
  if (change.timeout) state.timeout = *change.timeout;
}

Reply changeSetting(GameServer& server, std::string_view name, const std::string& value) {
  const Outcome<SettingChange> update = settingUpdate(name, value);
  if (!update.hasValue()) return textResponse(update.message());
  server.state.modify([&](State& state) { applySetting(state, update.value()); });
  return redirectHome();
}

Reply settingsCommand(GameServer& server, const QueryParams& params) {
  if (params.size() != 1) return textResponse("Chyba: Ocekavan prave jeden parametr k nastaveni.");
  return changeSetting(server, params.front().first, params.front().second);
}

}  // namespace kolmar
