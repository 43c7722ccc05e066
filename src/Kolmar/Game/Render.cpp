// Games as text: the plain-text reply that player programs parse, the board
// picture for browsers, the status cell of the main page and the history
// table of the game page.
//
// Pages hold a board picture for every game or every round, so the picture
// is written with as little work per cell as possible: a row without belts
// and without the robot is copied as it stands, and a whole picture goes
// into the page with one append. So the picture is the one block written
// from its fragments rather than through preBlock: the fragments come from
// the HTML blocks, and the picture is written into a buffer of its own.
#include "Kolmar/Game/Render.h"

#include <cstring>
#include <stdexcept>
#include <string_view>
#include <variant>

namespace kolmar {
namespace {

// The robot's arrow for each heading, indexed like directionChars; each is
// three bytes in UTF-8.
constexpr std::string_view directionArrows[] = {"⇑", "⇒", "⇓", "⇐"};
constexpr std::size_t arrowBytes = 3;
constexpr std::string_view robotCellStart = "<span style='color: blue'>";
constexpr std::string_view robotCellEnd = "</span>";
constexpr std::string_view runningState = "Hra probíhá:<br>\n";
constexpr std::string_view finishedState = "Hra skončila zprávou:<br>";
constexpr std::string_view roundLabel = "Kolo ";
constexpr std::string_view answerArrow = " -> ";
constexpr std::string_view answerTimeStart = " po ";
constexpr std::string_view answerTimeEnd = "ms";
constexpr std::string_view statusSeparator = "<br>";
constexpr std::string_view runningStatus = "Hra stále probíhá";

constexpr std::size_t robotCellSize = robotCellStart.size() + arrowBytes + robotCellEnd.size();
// A picture with every cell but the robot's written as a single byte.
constexpr std::size_t plainPictureSize =
    preStart.size() + boardSize * (boardSize + 1) - 1 + robotCellSize + preEnd.size();
// The most a picture can take: every cell a belt.
constexpr std::size_t largestPictureSize = plainPictureSize + (boardSize * boardSize - 1) * (escapedLess.size() - 1);

static_assert(escapedLess.size() == escapedGreater.size());
static_assert(directionArrows[0].size() == arrowBytes && directionArrows[1].size() == arrowBytes &&
              directionArrows[2].size() == arrowBytes && directionArrows[3].size() == arrowBytes);

constexpr bool isBelt(char c) { return c == '<' || c == '>'; }

// Whether the 8 bytes hold a belt: '<' and '>' differ only in the bit 0x02,
// so setting that bit turns both into '>', and a byte equal to '>' becomes
// zero after the exclusive or (the usual test for a zero byte).
constexpr std::uint64_t onesInEachByte = 0x0101010101010101ULL;
constexpr std::uint64_t highBitOfEachByte = 0x8080808080808080ULL;
inline std::uint64_t beltBytes(std::uint64_t word) {
  const std::uint64_t t = (word | (onesInEachByte * 0x02)) ^ (onesInEachByte * static_cast<unsigned char>('>'));
  // 0x80 exactly in the bytes of `t` that are zero.
  return ~(((t & ~highBitOfEachByte) + ~highBitOfEachByte) | t | ~highBitOfEachByte);
}

inline std::uint64_t load8(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

// Whether the 20 cells from `row` hold a belt (three overlapping words).
inline bool rowHasBelt(const char* row) {
  static_assert(boardSize == 20);
  return (beltBytes(load8(row)) | beltBytes(load8(row + 8)) | beltBytes(load8(row + 12))) != 0;
}

inline char* put(char* p, std::string_view text) {
  std::memcpy(p, text.data(), text.size());
  return p + text.size();
}

// Writes the picture of the board at `p` (room for largestPictureSize bytes)
// and returns the end of what it wrote: the preBlock of its twenty rows.
char* writeBoardHtml(char* p, const Grid& grid, std::int32_t x, std::int32_t y, std::int32_t dir) {
  p = put(p, preStart);
  for (int row = 1; row <= boardSize; ++row) {
    const char* cells = grid.data() + (row - 1) * boardSize;
    if (row != y && !rowHasBelt(cells)) {
      std::memcpy(p, cells, boardSize);
      p += boardSize;
    } else {
      for (int column = 1; column <= boardSize; ++column) {
        const char cell = cells[column - 1];
        if (row == y && column == x) {
          // The robot hides the terrain under it, belts included.
          p = put(p, robotCellStart);
          p = put(p, directionArrows[dir]);
          p = put(p, robotCellEnd);
        } else if (cell == '>') {
          p = put(p, escapedGreater);
        } else if (cell == '<') {
          p = put(p, escapedLess);
        } else {
          *p++ = cell;
        }
      }
    }
    *p++ = '\n';
  }
  return put(p, preEnd);
}

void appendBoardHtml(std::string& out, const Grid& grid, std::int32_t x, std::int32_t y, std::int32_t dir) {
  char picture[largestPictureSize];
  const char* end = writeBoardHtml(picture, grid, x, y, dir);
  out.append(picture, static_cast<std::size_t>(end - picture));
}

// The status cell of the main page: the final message, or the running board.
void appendFinishedState(std::string& out, const std::string& message) {
  out += finishedState;
  out += message;
}

void appendRunningState(std::string& out, const Grid& grid, std::int32_t x, std::int32_t y, std::int32_t dir) {
  out += runningState;
  appendBoardHtml(out, grid, x, y, dir);
}

void appendNumber(std::string& out, std::int64_t value) {
  char digits[24];
  char* end = digits + sizeof digits;
  char* p = end;
  // Negative values are written digit by digit without negating the value,
  // so the smallest one needs no special case.
  const bool negative = value < 0;
  do {
    const int digit = static_cast<int>(value % 10);
    *--p = static_cast<char>('0' + (negative ? -digit : digit));
    value /= 10;
  } while (value != 0);
  if (negative) *--p = '-';
  out.append(p, static_cast<std::size_t>(end - p));
}

// The third cell of a history row: the offer, then the answer with the time
// it took (known once the next round was offered), then the game's status.
void appendRoundMoves(std::string& out, const Round& round, std::optional<std::int64_t> nextOfferedAt,
                      const std::string* status) {
  out += round.offer;
  if (round.answer) {
    out += answerArrow;
    // The answer is the only text from a client in the table, and it stands
    // between tags, where quotes need no escape.
    appendEscaped(out, *round.answer, EscapeSet::markup);
    if (nextOfferedAt) {
      out += answerTimeStart;
      appendNumber(out, *nextOfferedAt - round.offeredAt);
      out += answerTimeEnd;
    }
  }
  if (status != nullptr) {
    out += statusSeparator;
    out += *status;
  }
}

// One row of the history table: the round's number, its board, its moves.
void appendRoundRow(std::string& out, int number, const Round& round, std::optional<std::int64_t> nextOfferedAt,
                    const std::string* status) {
  rowBlock(out, [&](std::string& cells) {
    cellBlock(cells, [&](std::string& o) {
      o += roundLabel;
      appendNumber(o, number);
    });
    cellBlock(cells, [&](std::string& o) {
      appendBoardHtml(o, *round.board.grid, round.board.x, round.board.y, round.board.dir);
    });
    cellBlock(cells, [&](std::string& o) { appendRoundMoves(o, round, nextOfferedAt, status); });
  });
}

}  // namespace

GameStateCopy copyGameState(const Game& game) {
  GameStateCopy copy;
  copyGameState(game, copy);
  return copy;
}

void copyGameState(const Game& game, GameStateCopy& into) {
  if (const auto* message = std::get_if<std::string>(&game.state)) {
    into = *message;
    return;
  }
  const Board& board = std::get<Board>(game.state);
  BoardCopy& copy = into.emplace<BoardCopy>();
  copy.grid = *board.grid;
  copy.x = board.x;
  copy.y = board.y;
  copy.dir = board.dir;
}

void showGame(std::string& out, std::int32_t number, const Game& game) {
  if (const auto* message = std::get_if<std::string>(&game.state)) {
    out += *message;
    return;
  }
  if (!game.rounds) throw std::logic_error("showGame: a running game has no rounds");
  out += std::to_string(number);
  out += '\n';
  showBoard(out, std::get<Board>(game.state));
  out += '\n';
  out += game.rounds->round.offer;
}

void showBoardHtml(std::string& out, const Board& board) {
  appendBoardHtml(out, *board.grid, board.x, board.y, board.dir);
}

void showBoardHtml(std::string& out, const BoardCopy& board) {
  appendBoardHtml(out, board.grid, board.x, board.y, board.dir);
}

void showGameState(std::string& out, const Game& game) {
  if (const auto* message = std::get_if<std::string>(&game.state)) return appendFinishedState(out, *message);
  const Board& board = std::get<Board>(game.state);
  appendRunningState(out, *board.grid, board.x, board.y, board.dir);
}

void showGameState(std::string& out, const GameStateCopy& state) {
  if (const auto* message = std::get_if<std::string>(&state)) return appendFinishedState(out, *message);
  const BoardCopy& board = std::get<BoardCopy>(state);
  appendRunningState(out, board.grid, board.x, board.y, board.dir);
}

void showRoundsTable(std::string& out, const Game& game) {
  const auto* message = std::get_if<std::string>(&game.state);
  const std::string status = message ? *message : std::string(runningStatus);
  const std::vector<const Round*> rounds = oldestFirst(game.rounds);
  if (rounds.empty()) throw std::logic_error("showRoundsTable: a game has no rounds");
  out.reserve(out.size() + roundsTableSizeBound(game));
  tableBlock(out, [&](std::string& rows) {
    // Each round but the newest is timed by the offer of the round after it;
    // only the newest carries the status.
    for (std::size_t i = 0; i + 1 < rounds.size(); ++i) {
      appendRoundRow(rows, static_cast<int>(i + 1), *rounds[i], rounds[i + 1]->offeredAt, nullptr);
    }
    appendRoundRow(rows, static_cast<int>(rounds.size()), *rounds.back(), std::nullopt, &status);
  });
}

namespace {

std::size_t beltCount(const Grid& grid) {
  std::size_t belts = 0;
  for (std::size_t i = 0; i < grid.size(); i += 8) {
    // One bit 0x80 per belt; the multiplication adds the eight bytes up
    // into the top byte.
    belts += static_cast<std::size_t>(((beltBytes(load8(grid.data() + i)) >> 7) * onesInEachByte) >> 56);
  }
  return belts;
}

}  // namespace

std::size_t PictureSizes::board(const Grid& grid, std::int32_t x, std::int32_t y) {
  if (last_ == nullptr || (last_ != &grid && std::memcmp(last_->data(), grid.data(), grid.size()) != 0)) {
    lastBelts_ = beltCount(grid);
  }
  last_ = &grid;
  std::size_t belts = lastBelts_;
  if (isBelt(grid[static_cast<std::size_t>((y - 1) * boardSize + (x - 1))])) --belts;
  return plainPictureSize + belts * (escapedLess.size() - 1);
}

std::size_t PictureSizes::gameState(const GameStateCopy& state) {
  if (const auto* message = std::get_if<std::string>(&state)) return finishedState.size() + message->size();
  const BoardCopy& copy = std::get<BoardCopy>(state);
  return runningState.size() + board(copy.grid, copy.x, copy.y);
}

std::size_t boardHtmlSize(const Grid& grid, std::int32_t x, std::int32_t y) {
  return PictureSizes().board(grid, x, y);
}

std::size_t gameStateSize(const GameStateCopy& state) { return PictureSizes().gameState(state); }

std::size_t roundsTableSizeBound(const Game& game) {
  // Per row: the markup, the label with its number, the time with its sign
  // and digits, and the answer with every character escaped to five bytes.
  constexpr std::size_t rowMarkup = rowStart.size() + 3 * (cellStart.size() + cellEnd.size()) + rowEnd.size() +
                                    roundLabel.size() + 11 + answerArrow.size() + answerTimeStart.size() + 20 +
                                    answerTimeEnd.size();
  std::size_t size = tableStart.size() + tableEnd.size() + statusSeparator.size() + runningStatus.size();
  if (const auto* message = std::get_if<std::string>(&game.state)) size += message->size();
  PictureSizes pictures;
  for (const RoundNode* node = game.rounds.get(); node != nullptr; node = node->older.get()) {
    const Round& round = node->round;
    size += rowMarkup + round.offer.size() + (round.answer ? 5 * round.answer->size() : 0) +
            pictures.board(*round.board.grid, round.board.x, round.board.y);
  }
  return size;
}

}  // namespace kolmar
