// The cost of one "kolo" request through the server's handler, in-process and
// without sockets, with one game in the table and with ten thousand: a round
// looks up only its own game, so both should cost the same.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Kolmar/HTTPServer.h"
#include "Kolmar/Server.h"

namespace kolmar {
namespace {

namespace fs = std::filesystem;

// A robot walled in on all four sides: the moves 1, 2, 3, Z and L, which every
// offer holds, leave it where it is, so its game never ends.
std::string walledInBoard() {
  std::string text;
  for (int row = 1; row <= 20; ++row) {
    std::string cells(20, '.');
    if (row == 9 || row == 11) cells[9] = 'X';
    if (row == 10) cells[8] = cells[10] = 'X';
    if (row == 20) cells[19] = '$';
    text += cells + "\n";
  }
  return text + "10 10 N\n";
}

// A scratch working directory for the server: "mapy" with the board, and a
// plain file named "logy", so that games run without writing log files.
class ScratchDirectory {
 public:
  ScratchDirectory() : previous_(fs::current_path()) {
    char pattern[] = "/tmp/dravik-bench-XXXXXX";
    path_ = ::mkdtemp(pattern);
    fs::create_directory(path_ / "mapy");
    std::ofstream(path_ / "mapy" / "zed.txt") << walledInBoard();
    std::ofstream(path_ / "logy") << "";
    fs::current_path(path_);
  }
  ~ScratchDirectory() {
    fs::current_path(previous_);
    fs::remove_all(path_);
  }

 private:
  fs::path previous_;
  fs::path path_;
};

void BM_KoloRequest(benchmark::State& state) {
  const auto games = static_cast<int>(state.range(0));
  ScratchDirectory scratch;
  const Handler handler = makeServer(8000, std::string("zed.txt"), 0, 42, "dravik");
  StopSignal stop;
  for (int i = 0; i < games; ++i) handler("start", {}, stop);

  // A game in the middle of the table.
  const QueryParams params{{"id", std::to_string((games + 1) / 2)}, {"pohyby", "123zl"}};
  const Reply first = handler("kolo", params, stop);
  if (!first || first->body.starts_with("Chyba") || first->body.starts_with("Vyhrali")) {
    state.SkipWithError("the round did not go on");
    return;
  }
  for (auto _ : state) {
    Reply reply = handler("kolo", params, stop);
    benchmark::DoNotOptimize(reply);
  }
  state.counters["games"] = games;
}
BENCHMARK(BM_KoloRequest)->Arg(1)->Arg(10'000);

}  // namespace
}  // namespace kolmar

BENCHMARK_MAIN();
