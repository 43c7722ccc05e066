// Games as text: the plain-text reply for player programs, the board picture,
// the status cell of the main page and the history table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Kolmar/Game/Game.h"
#include "Kolmar/HTML.h"

namespace kolmar {

// A board with its terrain held by value. A page copies each game's board
// this way out of the game's cell, so that rendering it afterwards reads
// nothing that other threads share.
struct BoardCopy {
  // The terrain is left unwritten until it is copied in: a page makes one
  // copy per game and fills it at once.
  BoardCopy() {}
  Grid grid;
  std::int32_t x = 1;
  std::int32_t y = 1;
  std::int32_t dir = 0;
};
// What the status cell of a game shows: its current board, or its final message.
using GameStateCopy = std::variant<BoardCopy, std::string>;
GameStateCopy copyGameState(const Game& game);
// The same, written into `into` (the terrain copied once, straight into place).
void copyGameState(const Game& game, GameStateCopy& into);

// The plain-text reply: a finished game's final message; a running game's
// number, board text and newest offer on lines of their own, without a final
// line end. Raises std::logic_error for a running game without rounds.
void showGame(std::string& out, std::int32_t number, const Game& game);
// The board as a preBlock: its twenty rows, the robot as its arrow, belts
// "<" and ">" escaped.
void showBoardHtml(std::string& out, const Board& board);
void showBoardHtml(std::string& out, const BoardCopy& board);
// The main page's status cell: "Hra probíhá:" and the board picture, or
// "Hra skončila zprávou:" and the final message.
void showGameState(std::string& out, const Game& game);
void showGameState(std::string& out, const GameStateCopy& state);
// The history table: a row per round, oldest first, with its number, its
// board and its moves; the newest carries the game's status. Raises
// std::logic_error for a game without rounds.
void showRoundsTable(std::string& out, const Game& game);

// Bytes that the renderings above write, so that a page can be given its
// whole room before it is written: exact for the board picture and the
// status cell, at least enough for the history table.
std::size_t boardHtmlSize(const Grid& grid, std::int32_t x, std::int32_t y);
std::size_t gameStateSize(const GameStateCopy& state);
std::size_t roundsTableSizeBound(const Game& game);

// The same sizes for many pictures, most of them on one terrain (the games
// started from one board, the rounds of one game): the belts are counted
// again only when the terrain differs from the last one measured. The last
// terrain must stay alive until the next measurement.
class PictureSizes {
 public:
  std::size_t board(const Grid& grid, std::int32_t x, std::int32_t y);
  std::size_t gameState(const GameStateCopy& state);

 private:
  const Grid* last_ = nullptr;
  std::size_t lastBelts_ = 0;
};

}  // namespace kolmar
