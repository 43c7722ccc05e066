// The cost of producing each page in-process, without sockets: the main page
// with 100 and with 1,000 games and the history page of a game of 500 rounds,
// through the server's handler, and the framing of the page into the bytes
// that go on the wire. Reports bytes per second of page.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "Kolmar/HTTPServer.h"
#include "Kolmar/Server.h"
#include "BenchSupport.h"

namespace kolmar {
namespace {

namespace fs = std::filesystem;

// The program's own allocator settings, so that buffers are reused as
// they are in the server.
const bool allocatorTuned = [] {
  keepPageBuffers();
  return true;
}();

using bench::ScratchDirectory;

// A server with `games` games (the first played for `firstRounds` rounds, the
// others for 1 to 3, so that their robots face different ways).
Handler serverWithGames(int games, int firstRounds) {
  const Handler handler = makeServer(8000, std::string("zed.txt"), 0, 42, "dravik").handler;
  StopSignal stop;
  for (int i = 1; i <= games; ++i) {
    handler("start", {}, stop);
    const int rounds = i == 1 ? firstRounds : 1 + i % 3;
    for (int r = 1; r < rounds; ++r) handler("kolo", {{"id", std::to_string(i)}, {"pohyby", "123zl"}}, stop);
  }
  return handler;
}

void producePage(benchmark::State& state, const std::string& path, const QueryParams& params, int games,
                 int firstRounds) {
  ScratchDirectory scratch;
  const Handler handler = serverWithGames(games, firstRounds);
  StopSignal stop;
  std::size_t bytes = 0;
  for (auto _ : state) {
    Reply reply = handler(path, params, stop);
    bytes = reply->body.size();
    benchmark::DoNotOptimize(reply);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["page_bytes"] = static_cast<double>(bytes);
}

void frameAnswer(benchmark::State& state, const std::string& path, const QueryParams& params, int games,
                 int firstRounds) {
  ScratchDirectory scratch;
  const Handler handler = serverWithGames(games, firstRounds);
  StopSignal stop;
  const Reply reply = handler(path, params, stop);
  for (auto _ : state) {
    std::string wire = respond(11, "200 OK", reply->contentType, reply->body);
    benchmark::DoNotOptimize(wire);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * reply->body.size()));
  state.counters["page_bytes"] = static_cast<double>(reply->body.size());
}

void BM_MainPage(benchmark::State& state) { producePage(state, "", {}, static_cast<int>(state.range(0)), 1); }
BENCHMARK(BM_MainPage)->Arg(100)->Arg(1'000)->Unit(benchmark::kMicrosecond);

void BM_HistoryPage(benchmark::State& state) {
  producePage(state, "hra", {{"id", "1"}}, 1, static_cast<int>(state.range(0)));
}
BENCHMARK(BM_HistoryPage)->Arg(500)->Unit(benchmark::kMicrosecond);

void BM_FrameMainPage(benchmark::State& state) { frameAnswer(state, "", {}, static_cast<int>(state.range(0)), 1); }
BENCHMARK(BM_FrameMainPage)->Arg(1'000)->Unit(benchmark::kMicrosecond);

void BM_FrameHistoryPage(benchmark::State& state) {
  frameAnswer(state, "hra", {{"id", "1"}}, 1, static_cast<int>(state.range(0)));
}
BENCHMARK(BM_FrameHistoryPage)->Arg(500)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kolmar

BENCHMARK_MAIN();
