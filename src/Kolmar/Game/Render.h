// Games as text: the plain-text reply for player programs, the board picture,
// the status cell of the main page and the history table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Kolmar/Game/Game.h"
#include "Kolmar/HTML.h"

namespace kolmar {

void showGame(std::string& out, std::int32_t number, const Game& game);
void showBoardHtml(std::string& out, const Board& board);
void showGameState(std::string& out, const Game& game);
void showRoundsTable(std::string& out, const Game& game);
// History rows for rounds given oldest first, numbered from `firstNumber`.
// The cells refer to the rounds and the status: use them while those live.
Rows showRounds(const std::optional<std::string>& status, const std::vector<const Round*>& rounds, int firstNumber);
Cells roundRow(int number, const Round& round, std::optional<std::int64_t> nextOfferedAt,
               const std::optional<std::string>& status);

}  // namespace kolmar
