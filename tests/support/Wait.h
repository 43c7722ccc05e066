// Waiting in tests: every wait polls for an event with a generous cap and
// never measures time itself.
#pragma once

#include <chrono>
#include <thread>

namespace testsupport {

using std::chrono::milliseconds;

// The cap of a wait that has none of its own: far longer than anything takes
// on a loaded machine or in a sanitizer build.
inline constexpr milliseconds kDefaultWait{10'000};

// Polls `condition` every few milliseconds until it holds: true as soon as it
// does, false once `cap` has passed without it.
template <class Condition>
bool eventually(Condition condition, milliseconds cap = kDefaultWait) {
  const auto deadline = std::chrono::steady_clock::now() + cap;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(milliseconds(2));
  }
  return true;
}

// The whole milliseconds left until `deadline`, rounded up and 0 once it has
// passed: a time-out for poll().
inline int millisecondsLeft(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::ceil<milliseconds>(deadline - std::chrono::steady_clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

}  // namespace testsupport
