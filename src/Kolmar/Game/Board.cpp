// Reading and writing the board text: 20 rows of 20 cells, then the start
// line "column row heading".
#include "Kolmar/Game/Board.h"

#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace kolmar {

namespace {

const char* const treasureMessage = "Na herní ploše není právě jeden poklad.";
const char* const positionMessage = "Špatná pozice Tobika.";
const char* const headingMessage = "Špatný znak natočení Tobika.";
const char* const wallStartMessage = "Tobik nemůže začínat ve zdi.";
const char* const treasureStartMessage = "Tobik nemůže začínat na pokladu.";
const char* const holeStartMessage = "Tobik nemůže začínat v díře.";

std::string countMessage(int row) {
  return "Řádek " + std::to_string(row) + " herní plochy obsahuje špatný počet políček";
}

std::string charactersMessage(int row) {
  return "Řádek " + std::to_string(row) + " herní plochy obsahuje neplatné znaky";
}

bool isBoardChar(char32_t c) {
  return c < 0x80 && boardChars.find(static_cast<char>(c)) != std::string_view::npos;
}

// The row's characters without white space, with "x" read as "X" and "V" as "v".
// Counted in code points: a cell is one character, whatever its UTF-8 length.
std::vector<char32_t> normalizeRow(std::string_view row) {
  std::vector<char32_t> cells;
  std::size_t pos = 0;
  while (pos < row.size()) {
    char32_t c = nextCodePoint(row, pos);
    if (isWhiteSpace(c)) continue;
    if (c == U'x') c = U'X';
    if (c == U'V') c = U'v';
    cells.push_back(c);
  }
  return cells;
}

// The 400 cells of a board text and what follows them.
struct BoardRows {
  Grid cells;
  std::string_view rest;  // the text after the line break of row 20
};

// Rows 1 to 20; the first faulty row names the message, its length tested
// before its characters.
Outcome<BoardRows> parseRows(std::string_view text) {
  BoardRows rows{};
  for (int n = 1; n <= boardSize; ++n) {
    std::size_t end = text.find('\n');
    std::string_view row = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);

    std::vector<char32_t> cells = normalizeRow(row);
    if (cells.size() != static_cast<std::size_t>(boardSize)) return Outcome<BoardRows>::message(countMessage(n));
    for (char32_t c : cells) {
      if (!isBoardChar(c)) return Outcome<BoardRows>::message(charactersMessage(n));
    }
    for (int column = 0; column < boardSize; ++column) {
      rows.cells[(n - 1) * boardSize + column] = static_cast<char>(cells[column]);
    }
  }
  rows.rest = text;
  return Outcome<BoardRows>::value(rows);
}

// One coordinate 1..20 at the start of the text (blanks before it skipped),
// and the rest of the text after the number.
std::optional<Reading<std::int32_t>> parseCoord(std::string_view text) {
  std::optional<Reading<std::int32_t>> reading = readInt32Prefix(text);
  if (!reading || reading->value < 1 || reading->value > boardSize) return std::nullopt;
  return reading;
}

}  // namespace

Outcome<Board> parseBoard(std::string_view text) {
  Outcome<BoardRows> rows = parseRows(text);
  if (!rows.hasValue()) return Outcome<Board>::message(rows.message());
  const Grid& cells = rows.value().cells;

  int treasures = 0;
  for (char c : cells) treasures += c == '$';
  if (treasures != 1) return Outcome<Board>::message(treasureMessage);

  auto column = parseCoord(rows.value().rest);
  if (!column) return Outcome<Board>::message(positionMessage);
  auto row = parseCoord(column->rest);
  if (!row) return Outcome<Board>::message(positionMessage);

  std::string_view rest = row->rest;
  std::size_t pos = skipWhiteSpace(rest);
  if (pos >= rest.size()) return Outcome<Board>::message(headingMessage);
  char32_t letter = nextCodePoint(rest, pos);
  std::size_t dir = letter < 0x80 ? directionChars.find(static_cast<char>(letter)) : std::string_view::npos;
  if (dir == std::string_view::npos) return Outcome<Board>::message(headingMessage);

  Board board;
  board.grid = std::make_shared<const Grid>(cells);
  board.x = column->value;
  board.y = row->value;
  board.dir = static_cast<std::int32_t>(dir);

  switch (board.at(board.y, board.x)) {
    case 'X': return Outcome<Board>::message(wallStartMessage);
    case '$': return Outcome<Board>::message(treasureStartMessage);
    case '#': return Outcome<Board>::message(holeStartMessage);
    default: return Outcome<Board>::value(std::move(board));
  }
}

void showBoard(std::string& out, const Board& board) {
  out.reserve(out.size() + boardSize * (boardSize + 1) + 8);
  for (int row = 0; row < boardSize; ++row) {
    out.append(board.grid->data() + row * boardSize, boardSize);
    out += '\n';
  }
  out += std::to_string(board.x);
  out += ' ';
  out += std::to_string(board.y);
  out += ' ';
  out += directionChars[static_cast<std::size_t>(board.dir)];
}

std::string showBoard(const Board& board) {
  std::string out;
  showBoard(out, board);
  return out;
}

std::ostream& operator<<(std::ostream& os, const Board& board) { return os << showBoard(board); }

}  // namespace kolmar
