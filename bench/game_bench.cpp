// The cost of one round of a game (with and without its log file) and the
// heap memory a game keeps per round.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>

#include "Kolmar/Game/Board.h"
#include "Kolmar/Game/Game.h"
#include "support/TempFolder.h"
#include "support/TestBoards.h"

// Every heap block the program takes, counted by its usable size, so that
// the memory a structure keeps can be read as the difference of two counts.
namespace {
std::atomic<std::int64_t> liveBytes{0};
std::atomic<std::int64_t> liveBlocks{0};

void* counted(void* p) {
  if (p == nullptr) throw std::bad_alloc();
  liveBytes.fetch_add(static_cast<std::int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
  liveBlocks.fetch_add(1, std::memory_order_relaxed);
  return p;
}

// Kept out of line: inlined into a delete expression, the call to free looks
// like a mismatched deallocation to the compiler.
[[gnu::noinline]] void uncounted(void* p) noexcept {
  if (p == nullptr) return;
  liveBytes.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
  liveBlocks.fetch_sub(1, std::memory_order_relaxed);
  std::free(p);
}
}  // namespace

void* operator new(std::size_t size) { return counted(std::malloc(size == 0 ? 1 : size)); }
void* operator new[](std::size_t size) { return counted(std::malloc(size == 0 ? 1 : size)); }
void operator delete(void* p) noexcept { uncounted(p); }
void operator delete[](void* p) noexcept { uncounted(p); }
void operator delete(void* p, std::size_t) noexcept { uncounted(p); }
void operator delete[](void* p, std::size_t) noexcept { uncounted(p); }

namespace kolmar {
namespace {

// A robot walled in on all four sides: any answer of offered moves leaves it
// where it is, so a game runs for as many rounds as the benchmark wants.
Board walledInBoard() { return testsupport::parsedBoard(testsupport::walledInField(), testsupport::walledInStart); }

constexpr std::int64_t roundsPerGame = 10'000;

// One answered round: the log line and the next offer appended to the file
// (state.range(0) = 1) or no log at all (0), with the real clock.
void BM_PlayRound(benchmark::State& state) {
  const testsupport::TempWorkingDir dir("game-bench");  // where the log files go
  const bool logged = state.range(0) != 0;
  if (!logged) std::ofstream("logy") << "a plain file: no log folder";
  const Board board = walledInBoard();
  Game game = newGame(board, 42, 0);
  std::int64_t played = 0;
  for (auto _ : state) {
    const std::string answer = game.rounds->round.offer.substr(0, 5);
    game = playRound(std::move(game), answer);
    if (++played % roundsPerGame == 0) {
      state.PauseTiming();
      if (game.log) std::filesystem::remove(game.log->path());
      game = newGame(board, 42, 0);
      state.ResumeTiming();
    }
  }
  if (!isRunning(game)) state.SkipWithError("the game ended");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlayRound)->Arg(1)->Arg(0)->ArgName("logged");

// The heap a game keeps per round, measured over a game of state.range(0)
// rounds played with five-move answers (no log).
void BM_MemoryPerRound(benchmark::State& state) {
  const testsupport::TempWorkingDir dir("game-bench");  // where the log files go
  std::ofstream("logy") << "a plain file: no log folder";
  const Board board = walledInBoard();
  const std::int64_t rounds = state.range(0);
  const auto fixedClock = [] { return std::int64_t{1'700'000'000'000'000}; };
  double bytesPerRound = 0;
  double blocksPerRound = 0;
  for (auto _ : state) {
    const std::int64_t bytesBefore = liveBytes.load();
    const std::int64_t blocksBefore = liveBlocks.load();
    Game game = newGame(board, 42, 0, fixedClock);
    for (std::int64_t i = 1; i < rounds; ++i) {
      const std::string answer = game.rounds->round.offer.substr(0, 5);
      game = playRound(std::move(game), answer, fixedClock);
    }
    bytesPerRound = static_cast<double>(liveBytes.load() - bytesBefore) / static_cast<double>(rounds);
    blocksPerRound = static_cast<double>(liveBlocks.load() - blocksBefore) / static_cast<double>(rounds);
    benchmark::DoNotOptimize(game);
  }
  state.counters["bytes_per_round"] = bytesPerRound;
  state.counters["blocks_per_round"] = blocksPerRound;
}
BENCHMARK(BM_MemoryPerRound)->Arg(100'000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace kolmar

BENCHMARK_MAIN();
