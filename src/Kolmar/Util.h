// Small helpers shared by every module: the strict integer reading, safe
// indexing, the multiset test of the offer check, UTF-8 and byte-name
// conversions, the failure types and the one-line failure report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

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
// Unicode text inside the program is UTF-8.

// True for the system's white space: U+0009..U+000D, U+0020, U+00A0, U+1680,
// U+180E, U+2000..U+200A, U+202F, U+205F and U+3000.
bool isWhiteSpace(char32_t c);

// Decodes the code point at `pos` of valid UTF-8 text and moves `pos` past it.
// A malformed byte is taken as the code point of its own value (one byte).
char32_t nextCodePoint(std::string_view text, std::size_t& pos);

// Appends the UTF-8 form of `c`.
void appendUtf8(std::string& out, char32_t c);

// Whether `bytes` is well-formed UTF-8 (no overlong forms, surrogates or
// values above U+10FFFF).
bool isValidUtf8(std::string_view bytes);

// The position of the first character at or after `pos` that is not white space.
std::size_t skipWhiteSpace(std::string_view text, std::size_t pos = 0);

// File names are handled one byte per character: bytes -> text with one
// character per byte (code = byte value), and text -> bytes keeping the low
// 8 bits of every character's code.
std::string bytesToText(std::string_view bytes);
std::string textToBytes(std::string_view text);

// Board and log files are text in the locale's character encoding. The plain
// C/POSIX locale is taken as UTF-8. Both raise a Failure naming `what` when the
// text cannot be converted.
std::string encodeForLocale(std::string_view utf8Text);
std::string decodeFromLocale(std::string_view bytes, const std::string& what);

// ---------------------------------------------------------------------------
// Strict number reading.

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

// ---------------------------------------------------------------------------
// Failures.

// A failure raised with a message; its text is the message unchanged.
class Failure : public std::runtime_error {
 public:
  explicit Failure(const std::string& message) : std::runtime_error(message) {}
};

// An operating-system failure. Its text is built from up to four pieces:
// "name: " (when there is a name), "operation: " (when there is one), the kind
// word of the error number, and " (description)" from the C library, e.g.
// "mapy/x: openFile: does not exist (No such file or directory)".
class SystemFailure : public Failure {
 public:
  SystemFailure(std::string name, std::string operation, int errorNumber);
  int errorNumber() const { return errorNumber_; }

 private:
  int errorNumber_;
};

// The text of a SystemFailure with these pieces, for a caller that only
// reports the failure and raises nothing.
std::string failureText(const std::string& name, const std::string& operation, int errorNumber);

// The kind word for an error number ("does not exist", "resource busy", ...).
std::string errorKind(int errorNumber);

// The name under which a network connection's stream appears in failure texts.
std::string socketName(int fd);

// Writes one whole line "message: failureText\n" to standard error with a
// single write, so that lines of different threads never interleave.
void reportError(std::string_view message, std::string_view failureText);
void reportError(std::string_view message, const std::exception& failure);

// Reads a whole file as bytes; raises SystemFailure(path, operation, errno).
std::string readFileBytes(const std::string& path);

}  // namespace kolmar
