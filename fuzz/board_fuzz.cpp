// Board texts: every text gives either one of the board messages or a board
// that keeps the board's invariants, and the written form of an accepted board
// reads back as the same board and is written again unchanged.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "FuzzCheck.h"
#include "Kolmar/Game/Board.h"

namespace {

const std::set<std::string>& fixedMessages() {
  static const std::set<std::string> messages = {
      "Na herní ploše není právě jeden poklad.", "Špatná pozice Tobika.",
      "Špatný znak natočení Tobika.",           "Tobik nemůže začínat ve zdi.",
      "Tobik nemůže začínat na pokladu.",       "Tobik nemůže začínat v díře.",
  };
  return messages;
}

bool isRowMessage(const std::string& message) {
  for (int row = 1; row <= kolmar::boardSize; ++row) {
    const std::string start = "Řádek " + std::to_string(row) + " herní plochy obsahuje ";
    if (message == start + "špatný počet políček" || message == start + "neplatné znaky") return true;
  }
  return false;
}

void checkBoard(const kolmar::Board& board) {
  FUZZ_CHECK(board.grid != nullptr);
  FUZZ_CHECK(board.x >= 1 && board.x <= kolmar::boardSize);
  FUZZ_CHECK(board.y >= 1 && board.y <= kolmar::boardSize);
  FUZZ_CHECK(board.dir >= 0 && board.dir <= 3);
  for (char cell : *board.grid) FUZZ_CHECK(kolmar::boardChars.find(cell) != std::string_view::npos);
  FUZZ_CHECK(std::count(board.grid->begin(), board.grid->end(), '$') == 1);
  const char start = board.at(board.y, board.x);
  FUZZ_CHECK(start != 'X' && start != '#' && start != '$');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text = fuzzsupport::asText(data, size);
  const kolmar::Outcome<kolmar::Board> parsed = kolmar::parseBoard(text);
  if (!parsed.hasValue()) {
    FUZZ_CHECK(fixedMessages().count(parsed.message()) == 1 || isRowMessage(parsed.message()));
    return 0;
  }
  const kolmar::Board& board = parsed.value();
  checkBoard(board);

  const std::string shown = kolmar::showBoard(board);
  // 20 rows of 20 cells and a line end, then "x y H" without a line end.
  const std::string start = std::to_string(board.x) + " " + std::to_string(board.y) + " " +
                            kolmar::directionChars[static_cast<std::size_t>(board.dir)];
  FUZZ_CHECK(shown.size() == 20 * 21 + start.size());
  FUZZ_CHECK(shown.compare(20 * 21, std::string::npos, start) == 0);

  const kolmar::Outcome<kolmar::Board> again = kolmar::parseBoard(shown);
  FUZZ_CHECK(again.hasValue());
  FUZZ_CHECK(again.value() == board);
  FUZZ_CHECK(kolmar::showBoard(again.value()) == shown);
  return 0;
}
