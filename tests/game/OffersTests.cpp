// The seeded generator and the offers drawn from it.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "Kolmar/Game/Offers.h"
#include "Kolmar/Game/OffersInternal.h"

namespace kolmar {
namespace {

// The magnitude splits as s1 = |seed| mod 2147483562 + 1 and s2 = |seed| / 2147483562 + 1. For
// example, 2147483647 gives 85 + 1 and 1 + 1. INT32_MIN counts as 2147483648, giving 87 and 2.
TEST(OffersTest, SeedSplitsIntoTwoStates) {
  const struct {
    std::int32_t seed;
    Generator expected;
  } cases[] = {
      {42, {43, 1}},
      {-42, {43, 1}},
      {0, {1, 1}},
      {1, {2, 1}},
      {2147483561, {2147483562, 1}},
      {2147483562, {1, 2}},
      {-2147483562, {1, 2}},
      {2147483647, {86, 2}},
      {-2147483647, {86, 2}},
      {INT32_MIN, {87, 2}},  // counts as 2147483648
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seed);
    Generator g = seedGenerator(c.seed);
    EXPECT_EQ(g.s1, c.expected.s1);
    EXPECT_EQ(g.s2, c.expected.s2);
  }
}

TEST(OffersTest, SeedFortyTwoWorkedExample) {
  Generator g = seedGenerator(42);
  // Each index is (z + 2147483561) mod 8. For example, 1679910 + 2147483561 = 2149163471, which
  // leaves 7.
  const std::int32_t values[] = {1679910, 620339110, 2104174556, 2010543953};
  const int indexes[] = {7, 7, 5, 2};
  Generator h = g;
  for (int i = 0; i < 4; ++i) {
    auto [z, next] = nextValue(h);
    EXPECT_EQ(z, values[i]) << i;
    EXPECT_EQ(drawIndex(h).first, indexes[i]) << i;
    EXPECT_EQ(drawIndex(h).second, next);
    h = next;
  }

  // The repeated 7 is discarded but still advances the generator.
  auto [chosen, afterPick] = pickDistinct(g, {});
  std::sort(chosen.begin(), chosen.end());
  EXPECT_EQ(chosen, (std::vector<int>{2, 5, 7}));
  EXPECT_EQ(afterPick, h);

  // The argument is left as it was: drawing from it again gives the same.
  EXPECT_EQ(drawOffer(g).first, "1233LLRRZ");
  EXPECT_EQ(g, seedGenerator(42));
}

TEST(OffersTest, OfferSequencesBySeed) {
  const struct {
    std::int32_t seed;
    std::vector<std::string> offers;
  } cases[] = {
      {42, {"1233LLRRZ", "123LLRRRZ", "12333LRRZ"}},
      {-42, {"1233LLRRZ", "123LLRRRZ", "12333LRRZ"}},
      {0, {"1223LLRRZ"}},
      {2147483647, {"12333LRZZ"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seed);
    Generator g = seedGenerator(c.seed);
    for (const std::string& expected : c.offers) {
      auto [offer, next] = drawOffer(g);
      EXPECT_EQ(offer, expected);
      g = next;
    }
  }
  // (2147482884 + 2147483561) mod 8 = 5, matching the index on the next line.
  EXPECT_EQ(nextValue(seedGenerator(0)).first, 2147482884);
  EXPECT_EQ(drawIndex(seedGenerator(0)).first, 5);
}

// Schrage's method must give exactly a * s mod m for every state, including
// the largest ones where the plain product overflows 32 bits.
TEST(OffersTest, StepMatchesWideArithmetic) {
  auto reference = [](Generator g) {
    std::int64_t s1 = 40014LL * g.s1 % 2147483563;
    std::int64_t s2 = 40692LL * g.s2 % 2147483399;
    std::int64_t z = s1 - s2;
    if (z < 1) z += 2147483562;
    return std::make_pair(static_cast<std::int32_t>(z),
                          Generator{static_cast<std::int32_t>(s1), static_cast<std::int32_t>(s2)});
  };
  // 53668 and 52774 are floor(2147483563 / 40014) and floor(2147483399 / 40692), the quotients in
  // Schrage's split. They sit where the split changes, with the extremes of each modulus beside
  // them.
  std::vector<Generator> states = {{1, 1}, {2147483562, 2147483398}, {53668, 52774}, {53667, 52773},
                                   {2147483562, 1}, {1, 2147483398}};
  // A fixed seed keeps the 2000 random states the same on every run.
  std::mt19937 rng(7);
  std::uniform_int_distribution<std::int32_t> s1(1, 2147483562), s2(1, 2147483398);
  for (int i = 0; i < 2000; ++i) states.push_back({s1(rng), s2(rng)});
  for (const Generator& g : states) {
    auto expected = reference(g);
    auto actual = nextValue(g);
    ASSERT_EQ(actual.first, expected.first) << g.s1 << " " << g.s2;
    ASSERT_EQ(actual.second, expected.second) << g.s1 << " " << g.s2;
    ASSERT_EQ(drawIndex(g).first, static_cast<int>((expected.first + 2147483561LL) % 8));
  }
}

TEST(OffersTest, SetsMapToOffers) {
  const struct {
    std::vector<int> values;
    const char* offer;
  } cases[] = {
      {{0, 1, 2}, "111123LRZ"},
      {{3, 4, 5}, "123LRZZZZ"},
      {{5, 6, 7}, "123LRRRRZ"},
      {{0, 3, 7}, "11233LRRZ"},
      {{7, 3, 0}, "11233LRRZ"},  // the order drawn does not matter
      {{2, 5, 7}, "1233LLRRZ"},
  };
  // Each three-value set adds three extra moves to one each of 1, 2, 3, L, R and Z, and the result
  // is sorted.
  for (const auto& c : cases) EXPECT_EQ(offerFromValues(c.values), c.offer);

  // The 56 sets give 56 different offers: every multiset of three extra moves.
  std::set<std::string> offers;
  // Three values from eight give 56 sets, as many as the multisets of three drawn from six moves.
  // 56 distinct offers therefore prove the map is one-to-one.
  for (int a = 0; a < 8; ++a)
    for (int b = a + 1; b < 8; ++b)
      for (int c = b + 1; c < 8; ++c) offers.insert(offerFromValues({a, b, c}));
  EXPECT_EQ(offers.size(), 56u);
}

TEST(OffersTest, PickDistinctKeepsWhatIsChosen) {
  Generator g = seedGenerator(42);
  // A full choice of three is returned as it is, with no draw.
  auto [full, same] = pickDistinct(g, {1, 4, 6});
  EXPECT_EQ(full, (std::vector<int>{1, 4, 6}));
  EXPECT_EQ(same, g);  // nothing drawn

  // With 7 already chosen, both 7s of seed 42 are discarded: 5, then 2.
  auto [two, after] = pickDistinct(g, {7});
  std::sort(two.begin(), two.end());
  EXPECT_EQ(two, (std::vector<int>{2, 5, 7}));
  EXPECT_EQ(after, pickDistinct(g, {}).second);
}

TEST(OffersTest, EveryOfferIsWellFormed) {
  for (std::int32_t seed : {0, 1, 42, -7, 123456789, INT32_MAX, INT32_MIN}) {
    SCOPED_TRACE(seed);
    Generator g = seedGenerator(seed);
    // Each offer has nine characters, sorted, ending in 'Z'. Every move appears once plus up to
    // three extras. The states stay within 1 and each modulus minus one.
    for (int round = 0; round < 500; ++round) {
      auto [offer, next] = drawOffer(g);
      ASSERT_EQ(offer.size(), 9u);
      ASSERT_TRUE(std::is_sorted(offer.begin(), offer.end())) << offer;
      ASSERT_EQ(offer.back(), 'Z');
      for (char m : moveChars) {
        auto n = std::count(offer.begin(), offer.end(), m);
        ASSERT_TRUE(n >= 1 && n <= 4) << offer;
      }
      ASSERT_TRUE(next.s1 >= 1 && next.s1 <= 2147483562);
      ASSERT_TRUE(next.s2 >= 1 && next.s2 <= 2147483398);
      g = next;
    }
  }
}

}  // namespace
}  // namespace kolmar
