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

// Reads the integer at the start of `text` (after any white space), 32-bit:
// the value modulo 2^32 in the signed range, and the rest of the text after
// it. Nothing when the text does not begin with an integer (at most one
// reading).
std::optional<Reading<std::int32_t>> readInt32Prefix(std::string_view text);

// The same reading with the value kept modulo 2^64 (for the port, of which
// only the low 16 bits are ever used).
std::optional<Reading<std::uint64_t>> readUint64Prefix(std::string_view text);

// The strict rule: the value when the whole text is exactly one integer
// (leading white space allowed, nothing after it); otherwise nothing.
std::optional<std::int32_t> parseInt32(std::string_view text);
std::optional<std::uint64_t> parseUint64(std::string_view text);

// The strict rule, or a Failure raised with `message` as its text.
std::int32_t parseInt32OrFail(const std::string& message, std::string_view text);
std::uint64_t parseUint64OrFail(const std::string& message, std::string_view text);

}  // namespace kolmar
