// L'Ecuyer's combined multiplicative generator, stepped by Schrage's method so
// that every intermediate value fits in 32 signed bits, and the offer drawn
// from it each round.
#include "Kolmar/Game/Offers.h"

#include <algorithm>

#include "Kolmar/Game/OffersInternal.h"

namespace kolmar {

namespace {

constexpr std::int32_t modulus1 = 2147483563;
constexpr std::int32_t modulus2 = 2147483399;
constexpr std::int32_t seedSplit = modulus1 - 1;  // 2147483562
constexpr int extraMoves = 3;

}  // namespace

Generator seedGenerator(std::int32_t seed) {
  // A negative seed counts as its negation. The magnitude is taken in 64 bits so
  // that -2147483648 counts as 2147483648 (giving s1 = 87, s2 = 2).
  std::int64_t s = seed < 0 ? -static_cast<std::int64_t>(seed) : seed;
  return Generator{static_cast<std::int32_t>(s % seedSplit + 1),
                   static_cast<std::int32_t>(s / seedSplit % modulus2 + 1)};
}

std::pair<std::int32_t, Generator> nextValue(Generator g) {
  std::int32_t k = g.s1 / 53668;
  std::int32_t s1 = 40014 * (g.s1 - k * 53668) - k * 12211;
  if (s1 < 0) s1 += modulus1;
  k = g.s2 / 52774;
  std::int32_t s2 = 40692 * (g.s2 - k * 52774) - k * 3791;
  if (s2 < 0) s2 += modulus2;
  std::int32_t z = s1 - s2;
  if (z < 1) z += seedSplit;
  return {z, Generator{s1, s2}};
}

std::pair<int, Generator> drawIndex(Generator g) {
  auto [z, next] = nextValue(g);
  // (z + 2147483561) mod 8 without leaving 32 bits: 2147483561 mod 8 is 1.
  return {static_cast<int>((z % 8 + 1) % 8), next};
}

std::pair<std::vector<int>, Generator> pickDistinct(Generator g, std::vector<int> chosen) {
  // A repeated number is discarded; the generator has advanced all the same.
  while (chosen.size() < static_cast<std::size_t>(extraMoves)) {
    auto [v, next] = drawIndex(g);
    g = next;
    if (std::find(chosen.begin(), chosen.end(), v) == chosen.end()) chosen.insert(chosen.begin(), v);
  }
  return {std::move(chosen), g};
}

std::string offerFromValues(std::vector<int> values) {
  // Distinct ascending values w0 < w1 < w2 in 0..7 give the indexes w_i - i,
  // which run through every multiset of three moves exactly once.
  std::sort(values.begin(), values.end());
  std::string offer(moveChars);
  for (std::size_t i = 0; i < values.size(); ++i) {
    offer += moveChars[static_cast<std::size_t>(values[i]) - i];
  }
  std::sort(offer.begin(), offer.end());
  return offer;
}

std::pair<std::string, Generator> drawOffer(Generator g) {
  auto [values, next] = pickDistinct(g, {});
  return {offerFromValues(std::move(values)), next};
}

}  // namespace kolmar
