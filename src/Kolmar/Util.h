// Small helpers shared by every module. This header brings them all: the
// either-a-message-or-a-value outcome, safe indexing and the multiset test of
// the offer check here; UTF-8 text (UtilText.h), byte names and locale text
// (UtilLocale.h), the strict integer reading (UtilNumbers.h), and the failure
// types, their texts and the one-line failure report (UtilFailures.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "Kolmar/UtilFailures.h"
#include "Kolmar/UtilLocale.h"
#include "Kolmar/UtilNumbers.h"
#include "Kolmar/UtilText.h"

namespace kolmar {

// ---------------------------------------------------------------------------
// Either a message or a result.

// The outcome of a validation or a rule: a message (text) or a value.
template <class T>
class Outcome {
 public:
  static Outcome message(std::string text) { return Outcome(std::in_place_index<0>, std::move(text)); }
  static Outcome value(T v) { return Outcome(std::in_place_index<1>, std::move(v)); }

  bool hasValue() const { return data_.index() == 1; }
  const std::string& message() const { return std::get<0>(data_); }
  const T& value() const { return std::get<1>(data_); }
  T& value() { return std::get<1>(data_); }

 private:
  template <std::size_t I, class A>
  Outcome(std::in_place_index_t<I> i, A&& a) : data_(i, std::forward<A>(a)) {}
  std::variant<std::string, T> data_;
};

// ---------------------------------------------------------------------------
// Lists.

// The element at the 0-based index, or nothing (also for a negative index).
template <class T>
std::optional<T> nth(const std::vector<T>& list, std::int32_t index) {
  if (index < 0 || static_cast<std::size_t>(index) >= list.size()) return std::nullopt;
  return list[static_cast<std::size_t>(index)];
}

// For two ascending sequences: whether every element of xs is matched by its
// own equal element of ys (multiset inclusion), in one merge pass.
template <class Xs, class Ys>
bool isSortedSubBag(const Xs& xs, const Ys& ys) {
  auto x = std::begin(xs);
  auto y = std::begin(ys);
  while (x != std::end(xs)) {
    if (y == std::end(ys) || *x < *y) return false;
    if (*x == *y) ++x;
    ++y;
  }
  return true;
}

}  // namespace kolmar
