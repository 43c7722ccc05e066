// Rounds of a game by the game rules, without a log file: fuzzed answers
// played on a fuzzed valid board from a fuzzed first offer, under a fuzzed
// time limit and clock. After every answer the game either goes on with a
// valid board on the same grid and a fresh offer, or is over with one of the
// final messages; an answer is played only when its moves are a sub-bag of
// the offer, and a too late answer is never played.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>

#include "FuzzCheck.h"
#include "Kolmar/Game/Board.h"
#include "Kolmar/Game/Game.h"
#include "Kolmar/Game/Offers.h"

namespace {

using kolmar::Board;
using kolmar::Game;

const std::string kOffMessage = "Chyba: Tobik vyjel mimo hraci plochu.";
const std::string kHoleMessage = "Chyba: Tobik spadl do diry.";
const std::string kFewMessage = "Chyba: Mene nez 5 pohybu a Tobik nedorazil do cile.";
const std::string kManyMessage = "Chyba: Vice nez 5 pohybu.";
const std::string kOfferMessage = "Chyba: Zvolene pohyby nebyly v nabidce.";

// A valid board: fuzzed terrain with one treasure and a start cell that is
// free or a belt, read through the board text like any map.
Board fuzzedBoard(FuzzedDataProvider& in) {
  std::string cells(400, '.');
  for (char& cell : cells) cell = kolmar::boardChars[in.ConsumeIntegralInRange<std::size_t>(0, 7)];
  std::replace(cells.begin(), cells.end(), '$', '.');
  const std::size_t start = in.ConsumeIntegralInRange<std::size_t>(0, 399);
  std::size_t treasure = in.ConsumeIntegralInRange<std::size_t>(0, 399);
  if (treasure == start) treasure = (treasure + 1) % 400;
  if (cells[start] == 'X' || cells[start] == '#') cells[start] = '.';
  cells[treasure] = '$';
  std::string text;
  for (std::size_t row = 0; row < 20; ++row) text.append(cells, row * 20, 20).append("\n");
  text += std::to_string(start % 20 + 1) + " " + std::to_string(start / 20 + 1) + " " +
          kolmar::directionChars[in.ConsumeIntegralInRange<std::size_t>(0, 3)];
  const kolmar::Outcome<Board> board = kolmar::parseBoard(text);
  FUZZ_CHECK(board.hasValue());
  return board.value();
}

std::string fuzzedOffer(FuzzedDataProvider& in) {
  std::string offer;
  for (int i = 0; i < 9; ++i) offer += kolmar::moveChars[in.ConsumeIntegralInRange<std::size_t>(0, 5)];
  std::sort(offer.begin(), offer.end());
  return offer;
}

// Either any bytes, or some of the offered moves in a fuzzed order.
std::string fuzzedAnswer(FuzzedDataProvider& in, const std::string& offer) {
  if (in.ConsumeBool()) return in.ConsumeRandomLengthString(12);
  std::string left = offer;
  std::string answer;
  const std::size_t count = in.ConsumeIntegralInRange<std::size_t>(0, 9);
  for (std::size_t i = 0; i < count && !left.empty(); ++i) {
    const std::size_t pick = in.ConsumeIntegralInRange<std::size_t>(0, left.size() - 1);
    answer += left[pick];
    left.erase(pick, 1);
  }
  return answer;
}

// Multiset inclusion, counted.
bool isSubBag(const std::string& moves, const std::string& offer) {
  std::array<int, 256> count{};
  for (unsigned char c : offer) ++count[c];
  for (unsigned char c : moves) {
    if (--count[c] < 0) return false;
  }
  return true;
}

bool isWinMessage(const std::string& message, std::size_t round, std::size_t answerLength) {
  for (std::size_t k = 1; k <= std::min<std::size_t>(5, answerLength); ++k) {
    if (message == "Vyhrali jste za " + std::to_string(5 * (round - 1) + k) + " pohybu.") return true;
  }
  return false;
}

void checkRunningBoard(const Board& board, const Board& before) {
  FUZZ_CHECK(board.grid == before.grid);
  FUZZ_CHECK(board.x >= 1 && board.x <= 20 && board.y >= 1 && board.y <= 20);
  FUZZ_CHECK(board.dir >= 0 && board.dir <= 3);
  const char cell = board.at(board.y, board.x);
  FUZZ_CHECK(cell != 'X' && cell != '#' && cell != '$');
  const kolmar::Outcome<Board> again = kolmar::parseBoard(kolmar::showBoard(board));
  FUZZ_CHECK(again.hasValue() && again.value() == board);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const Board board = fuzzedBoard(in);
  std::int64_t nowMicros = in.ConsumeIntegralInRange<std::int64_t>(0, 4'000'000'000'000'000);
  const kolmar::Clock clock = [&nowMicros] { return nowMicros; };

  Game game;
  game.state = board;
  game.timeout = in.ConsumeIntegralInRange<std::int32_t>(-2, 5);
  game.generator = kolmar::seedGenerator(in.ConsumeIntegral<std::int32_t>());
  game.rounds = kolmar::pushRound(kolmar::Round{fuzzedOffer(in), kolmar::toMillis(nowMicros), board, std::nullopt},
                                  nullptr);

  for (int turn = 0; turn < 40 && in.remaining_bytes() > 0; ++turn) {
    const Board before = std::get<Board>(game.state);
    const kolmar::Round round = game.rounds->round;
    const std::size_t roundNumber = kolmar::roundCount(game.rounds);
    FUZZ_CHECK(!round.answer && round.board == before);

    nowMicros += in.ConsumeIntegralInRange<std::int64_t>(-2'000'000, 12'000'000);
    const std::int64_t nowMs = kolmar::toMillis(nowMicros);
    const std::string answer = fuzzedAnswer(in, round.offer);
    const Game after = kolmar::playRound(game, answer, clock);

    // The answer is recorded in the round it answers.
    const kolmar::Rounds answered = kolmar::isRunning(after) ? after.rounds->older : after.rounds;
    FUZZ_CHECK(answered && answered->round.answer == answer && answered->round.offer == round.offer);
    FUZZ_CHECK(answered->older == game.rounds->older);

    const bool late = game.timeout > 0 && nowMs - round.offeredAt > 1000 * std::int64_t{game.timeout};
    const bool offered = isSubBag(answer, round.offer);
    if (kolmar::isRunning(after)) {
      // Five offered moves, in time, that ended nothing.
      FUZZ_CHECK(!late && offered && answer.size() == 5);
      FUZZ_CHECK(kolmar::roundCount(after.rounds) == roundNumber + 1);
      const Board& now = std::get<Board>(after.state);
      checkRunningBoard(now, before);
      const kolmar::Round& next = after.rounds->round;
      FUZZ_CHECK(next.board == now && next.offeredAt == nowMs && !next.answer);
      FUZZ_CHECK(next.offer.size() == 9 && std::is_sorted(next.offer.begin(), next.offer.end()));
      FUZZ_CHECK(next.offer.find_first_not_of(kolmar::moveChars) == std::string::npos);
      game = after;
      continue;
    }

    FUZZ_CHECK(!after.log);
    FUZZ_CHECK(kolmar::roundCount(after.rounds) == roundNumber);
    const std::string& message = std::get<std::string>(after.state);
    if (late) {
      FUZZ_CHECK(message == "Chyba: Tah trval moc dlouho (" + std::to_string(nowMs - round.offeredAt) + "ms > " +
                                std::to_string(game.timeout) + "s).");
    } else if (!offered) {
      FUZZ_CHECK(message == kOfferMessage);
    } else {
      // Played: the moves used were a sub-bag of the offer.
      FUZZ_CHECK(message == kOffMessage || message == kHoleMessage || isWinMessage(message, roundNumber, answer.size()) ||
                 (message == kFewMessage && answer.size() < 5) || (message == kManyMessage && answer.size() > 5));
    }
    // A finished game does not change any more.
    const Game again = kolmar::playRound(after, answer, clock);
    FUZZ_CHECK(std::get<std::string>(again.state) == message && again.rounds == after.rounds);
    break;
  }
  return 0;
}
