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
#include "BenchSupport.h"

namespace kolmar {
namespace {

namespace fs = std::filesystem;

using bench::ScratchDirectory;

void BM_KoloRequest(benchmark::State& state) {
  const auto games = static_cast<int>(state.range(0));
  ScratchDirectory scratch;
  const Handler handler = makeServer(8000, std::string("zed.txt"), 0, 42, "dravik").handler;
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
