// Internal to the offer drawing; exposed for its tests.
#pragma once

#include <string>
#include <vector>

namespace kolmar {

// The offer for three distinct numbers 0..7 (in any order): the six moves
// plus one extra move per number, sorted by character code.
std::string offerFromValues(std::vector<int> values);

}  // namespace kolmar
