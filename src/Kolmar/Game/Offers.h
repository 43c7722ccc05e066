// The game's random generator (L'Ecuyer's combined generator) and the offer
// of nine moves drawn from it each round.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kolmar {

inline constexpr std::string_view moveChars = "123ZLR";

struct Generator {
  std::int32_t s1;  // 1..2147483562
  std::int32_t s2;  // 1..2147483398
  friend bool operator==(const Generator&, const Generator&) = default;
};

// The generator of a game started with `seed`.
Generator seedGenerator(std::int32_t seed);
// One step: z in 1..2147483562 and the next generator.
std::pair<std::int32_t, Generator> nextValue(Generator g);
// A number 0..7 from one step.
std::pair<int, Generator> drawIndex(Generator g);
// Draws until `chosen` holds three distinct numbers 0..7.
std::pair<std::vector<int>, Generator> pickDistinct(Generator g, std::vector<int> chosen);
// The offer of one round: nine move characters, sorted by character code.
std::pair<std::string, Generator> drawOffer(Generator g);

}  // namespace kolmar
