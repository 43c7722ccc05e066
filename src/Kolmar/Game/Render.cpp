// Games as text: the plain-text reply that player programs parse, the board
// picture for browsers, the status cell of the main page and the history
// table of the game page.
#include "Kolmar/Game/Render.h"

#include <stdexcept>
#include <string_view>
#include <variant>

namespace kolmar {
namespace {

// The robot's arrow for each heading, indexed like directionChars.
constexpr std::string_view directionArrows[] = {"⇑", "⇒", "⇓", "⇐"};
constexpr std::string_view robotCellStart = "<span style='color: blue'>";
constexpr std::string_view robotCellEnd = "</span>";
constexpr std::string_view runningState = "Hra probíhá:<br>\n";
constexpr std::string_view finishedState = "Hra skončila zprávou:<br>";
constexpr std::string_view roundLabel = "Kolo ";
constexpr std::string_view answerArrow = " -> ";
constexpr std::string_view statusSeparator = "<br>";
constexpr std::string_view runningStatus = "Hra stále probíhá";

// The answer is the only text from a client that reaches a page.
void appendEscaped(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
}

}  // namespace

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
  out += preStart;
  for (int row = 1; row <= boardSize; ++row) {
    for (int column = 1; column <= boardSize; ++column) {
      if (row == board.y && column == board.x) {
        // The robot hides the terrain under it, belts included.
        out += robotCellStart;
        out += directionArrows[board.dir];
        out += robotCellEnd;
        continue;
      }
      const char cell = board.at(row, column);
      if (cell == '>') {
        out += "&gt;";
      } else if (cell == '<') {
        out += "&lt;";
      } else {
        out += cell;
      }
    }
    out += '\n';
  }
  out += preEnd;
}

void showGameState(std::string& out, const Game& game) {
  if (const auto* message = std::get_if<std::string>(&game.state)) {
    out += finishedState;
    out += *message;
    return;
  }
  out += runningState;
  showBoardHtml(out, std::get<Board>(game.state));
}

void showRoundsTable(std::string& out, const Game& game) {
  const auto* message = std::get_if<std::string>(&game.state);
  const std::optional<std::string> status = message ? *message : std::string(runningStatus);
  const std::vector<const Round*> rounds = oldestFirst(game.rounds);
  out += tableStart;
  tableRows(out, showRounds(status, rounds, 1));
  out += tableEnd;
}

Rows showRounds(const std::optional<std::string>& status, const std::vector<const Round*>& rounds, int firstNumber) {
  if (rounds.empty()) throw std::logic_error("showRounds: a game has no rounds");
  Rows rows;
  rows.reserve(rounds.size());
  // Each round but the newest is timed by the offer of the round after it;
  // only the newest carries the status.
  for (std::size_t i = 0; i + 1 < rounds.size(); ++i) {
    rows.push_back(roundRow(firstNumber + static_cast<int>(i), *rounds[i], rounds[i + 1]->offeredAt, std::nullopt));
  }
  rows.push_back(roundRow(firstNumber + static_cast<int>(rounds.size() - 1), *rounds.back(), std::nullopt, status));
  return rows;
}

Cells roundRow(int number, const Round& round, std::optional<std::int64_t> nextOfferedAt,
               const std::optional<std::string>& status) {
  Cells cells;
  cells.reserve(3);
  cells.emplace_back([number](std::string& out) {
    out += roundLabel;
    out += std::to_string(number);
  });
  cells.emplace_back([&round](std::string& out) { showBoardHtml(out, round.board); });
  // The status is copied: only the newest row has one, and a row may outlive
  // the caller's temporary.
  cells.emplace_back([&round, nextOfferedAt, status](std::string& out) {
    out += round.offer;
    if (round.answer) {
      out += answerArrow;
      appendEscaped(out, *round.answer);
      if (nextOfferedAt) {
        out += " po ";
        out += std::to_string(*nextOfferedAt - round.offeredAt);
        out += "ms";
      }
    }
    if (status) {
      out += statusSeparator;
      out += *status;
    }
  });
  return cells;
}

}  // namespace kolmar
