// The strict reading of integers from text: the command-line port, timeout
// and seed, the game number, the seed and timeout settings, and the robot's
// coordinates on a board.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kolmar {

// One reading of an integer at the start of a text: its value and the rest of
// the text after the number (white space included).
template <class T>
struct Reading {
  T value;
  std::string_view rest;
};

// The integer reading with the value taken modulo 2^32 into the signed range.
// Empty when the text does not begin with an integer (at most one reading).
std::optional<Reading<std::int32_t>> readsInt(std::string_view text);

// The same reading without a 32-bit bound; the value is kept modulo 2^64
// (only its low 16 bits, the port, are ever used).
std::optional<Reading<std::uint64_t>> readsInteger(std::string_view text);

// The strict rule: the text is exactly one integer (leading white space
// allowed, nothing after it).
std::optional<std::int32_t> maybeRead(std::string_view text);
std::optional<std::uint64_t> maybeReadInteger(std::string_view text);

// maybeRead, or a Failure raised with `message`.
std::int32_t readOr(const std::string& message, std::string_view text);
std::uint64_t readIntegerOr(const std::string& message, std::string_view text);

}  // namespace kolmar
