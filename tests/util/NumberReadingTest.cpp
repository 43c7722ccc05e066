// The strict number reading: the prefix readings (readInt32Prefix,
// readUint64Prefix) and the strict rule (parseInt32, parseUint64 and their
// OrFail forms).
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "Kolmar/Util.h"

namespace kolmar {
namespace {

// The name serves both as the generated test's name and as the text gtest prints for the
// parameter.
struct StrictCase {
  const char* name;
  std::string text;
  std::optional<std::int32_t> expected;
};

// Without this PrintTo, gtest would print the struct's raw bytes in failure messages.
void PrintTo(const StrictCase& c, std::ostream* os) { *os << c.name; }

class StrictRule : public ::testing::TestWithParam<StrictCase> {};

// parseInt32 is strict: the whole text must be one number, with white space allowed before it but
// not after.
TEST_P(StrictRule, ParseInt32GivesTheExpectedValue) {
  const StrictCase& c = GetParam();
  // Values out of range are not rejected but wrapped modulo 2^32. 3e9 gives 3000000000 −
  // 4294967296 = −1294967296, and 1e10 − 2·2^32 = 1410065408. 10^32 and up is divisible by 2^32,
  // so it gives 0, while 10^31 = 2^31·odd gives INT32_MIN.
  EXPECT_EQ(parseInt32(c.text), c.expected) << "text: [" << c.text << "]";
}

// A named empty value keeps the many rows that expect no reading short.
const std::optional<std::int32_t> none = std::nullopt;

// The accepted forms are: white space only from isWhiteSpace's set, no '+', and a '-' that may be
// followed by white space. Parentheses may nest and hold white space, but a minus in front of them
// is refused. 0x/0X and 0o/0O prefixes are read, while a leading 0 stays decimal ("017" is 17). An
// exponent must not be negative unless it is zero. No fractions.
INSTANTIATE_TEST_SUITE_P(
    Numbers, StrictRule,
    ::testing::Values(
        StrictCase{"plain", "42", 42},
        StrictCase{"afterTab", "\t42", 42},
        StrictCase{"afterTwoSpaces", "  42", 42},
        StrictCase{"afterControlWhiteSpace", "\n\v\f\r42", 42},
        StrictCase{"trailingSpace", "42 ", none},
        StrictCase{"trailingLineFeed", "42\n", none},
        StrictCase{"empty", "", none},
        StrictCase{"spacesOnly", "   ", none},
        StrictCase{"plusSign", "+42", none},
        StrictCase{"minus", "-42", -42},
        StrictCase{"minusSpace", "- 42", -42},
        StrictCase{"minusTab", "-\t42", -42},
        StrictCase{"parens", "(42)", 42},
        StrictCase{"parensWithSpaces", "( - 42 )", -42},
        StrictCase{"parensNoSpaces", "(-42)", -42},
        StrictCase{"doubleParens", "((7))", 7},
        StrictCase{"doubleParensSpaced", " ( ( 7 ) )", 7},
        StrictCase{"unclosedParen", "(7", none},
        StrictCase{"extraCloseParen", "(7))", none},
        StrictCase{"closeOnly", "7)", none},
        StrictCase{"emptyParens", "()", none},
        StrictCase{"minusBeforeParen", "-(7)", none},
        StrictCase{"doubleMinus", "--1", none},
        StrictCase{"minusPlus", "-+1", none},
        StrictCase{"minusPoint", "-.5", none},
        StrictCase{"minusTilde", "-~1", none},
        StrictCase{"minusAlone", "-", none},
        StrictCase{"minusMinusSpaced", "- -1", none},
        StrictCase{"hexLower", "0x1F", 31},
        StrictCase{"hexUpper", "0X1f", 31},
        StrictCase{"octal", "0o17", 15},
        StrictCase{"octalUpper", "0O17", 15},
        StrictCase{"leadingZero", "017", 17},
        StrictCase{"zero", "0", 0},
        StrictCase{"minusZero", "-0", 0},
        StrictCase{"hexNoDigits", "0x", none},
        StrictCase{"octalBadDigit", "0o8", none},
        StrictCase{"hexNotExponent", "0x1e3", 483},
        StrictCase{"negativeHex", "-0x10", -16},
        StrictCase{"exponent", "1e3", 1000},
        StrictCase{"exponentPlus", "1E+3", 1000},
        StrictCase{"exponentUpper", "12E+2", 1200},
        StrictCase{"exponentMinusZero", "5e-0", 5},
        StrictCase{"exponentMinusZeros", "5e-00", 5},
        StrictCase{"exponentZero", "7e0", 7},
        StrictCase{"negativeExponent", "1e-3", none},
        StrictCase{"zeroNegativeExponent", "0e-1", none},
        StrictCase{"fraction", "1.0", none},
        StrictCase{"fractionExponent", "2.0e1", none},
        StrictCase{"trailingPoint", "1.", none},
        StrictCase{"bareE", "1e", none},
        StrictCase{"eSign", "1e+", none},
        StrictCase{"hugeExponentZero", "3e40", 0},
        StrictCase{"exponent32", "1e32", 0},
        StrictCase{"exponent31", "1e31", INT32_MIN},  // 10^31 = 2^31 * 5^31, 5^31 odd
        StrictCase{"exponent9", "2e9", 2000000000},
        StrictCase{"exponent9Wraps", "3e9", -1294967296},
        StrictCase{"exponent10", "1e10", 1410065408},
        StrictCase{"max", "2147483647", 2147483647},
        StrictCase{"maxPlusOne", "2147483648", INT32_MIN},
        StrictCase{"min", "-2147483648", INT32_MIN},
        StrictCase{"minMinusOne", "-2147483649", 2147483647},
        StrictCase{"allOnes", "4294967295", -1},
        StrictCase{"twoTo32", "4294967296", 0},
        StrictCase{"twoTo64Plus5", "18446744073709551621", 5},
        StrictCase{"manyZeros", "000000000000000000000000000000000000000042", 42},
        StrictCase{"noBreakSpace", "\xC2\xA0" "42", 42},
        StrictCase{"ideographicSpace", "\xE3\x80\x80" "42", 42},
        StrictCase{"enQuad", "\xE2\x80\x80" "42", 42},
        StrictCase{"hairSpace", "\xE2\x80\x8A" "42", 42},
        StrictCase{"ogham", "\xE1\x9A\x80" "42", 42},
        StrictCase{"mongolianVowelSeparator", "\xE1\xA0\x8E" "42", 42},
        StrictCase{"narrowNoBreak", "\xE2\x80\xAF" "42", 42},
        StrictCase{"mathSpace", "\xE2\x81\x9F" "42", 42},
        StrictCase{"noBreakInsideParens", "(\xC2\xA0" "42\xC2\xA0)", 42},
        StrictCase{"lineSeparator", "\xE2\x80\xA8" "42", none},
        StrictCase{"nextLine", "\xC2\x85" "42", none},
        StrictCase{"zeroWidthSpace", "\xE2\x80\x8B" "42", none},
        StrictCase{"arabicIndicDigit", "\xD9\xA4", none},
        StrictCase{"nan", "NaN", none},
        StrictCase{"infinity", "Infinity", none},
        StrictCase{"word", "abc", none},
        StrictCase{"digitsThenLetters", "12abc", none},
        StrictCase{"twoNumbers", "1 2", none},
        StrictCase{"binaryIsNot", "0b1", none}),
    [](const ::testing::TestParamInfo<StrictCase>& testCase) { return std::string(testCase.param.name); });

// rest is the unread tail of the text after the number; it is not checked when there is no
// reading.
struct ReadingCase {
  std::string text;
  std::optional<std::int32_t> value;  // nothing: no reading at all
  std::string rest;
};

// readInt32Prefix reads the number at the start and returns the tail. A '.', 'e', "e+" or "e-"
// without digits after it is left in the tail. Once such a part has digits ("1.5", "1e-3"), there
// is no reading at all. White space after a closing parenthesis stays in the tail, while white
// space inside the parentheses is consumed.
TEST(ReadInt32Prefix, ValueAndRest) {
  const ReadingCase cases[] = {
      {"42", 42, ""},
      {"42 ", 42, " "},
      {"  42\n", 42, "\n"},
      {"5.", 5, "."},
      {"5.x", 5, ".x"},
      {"5e", 5, "e"},
      {"5e+", 5, "e+"},
      {"5e-", 5, "e-"},
      {"5E+x", 5, "E+x"},
      {"0x", 0, "x"},
      {"0xg", 0, "xg"},
      {"0o8", 0, "o8"},
      {"0o", 0, "o"},
      {"12abc", 12, "abc"},
      {"(7) x", 7, " x"},
      {"( 7 )  ", 7, "  "},
      {"1 2", 1, " 2"},
      {"0x1Fg", 31, "g"},
      {"1e3,", 1000, ","},
      {"-5-", -5, "-"},
      {"3 \xE2\x80\xA8", 3, " \xE2\x80\xA8"},
      {"1.5", std::nullopt, ""},
      {"1.5e3", std::nullopt, ""},
      {"1e-3 ", std::nullopt, ""},
      {"--1", std::nullopt, ""},
      {"-(7)", std::nullopt, ""},
      {"(7", std::nullopt, ""},
      {"+1", std::nullopt, ""},
      {"", std::nullopt, ""},
      {")", std::nullopt, ""},
  };
  for (const ReadingCase& c : cases) {
    const auto r = readInt32Prefix(c.text);
    if (!c.value) {
      EXPECT_FALSE(r.has_value()) << "text: [" << c.text << "]";
      continue;
    }
    ASSERT_TRUE(r.has_value()) << "text: [" << c.text << "]";
    EXPECT_EQ(r->value, *c.value) << "text: [" << c.text << "]";
    EXPECT_EQ(std::string(r->rest), c.rest) << "text: [" << c.text << "]";
  }
}

// rest is a view into the caller's string, not a copy. Two spaces and two digits put it at offset
// 4, so the text must outlive the result.
TEST(ReadInt32Prefix, RestIsAViewIntoTheText) {
  const std::string text = "  12 rest";
  const auto r = readInt32Prefix(text);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->rest.data(), text.data() + 4);
}

// A positive exponent this large gives 0, because such a power of ten is divisible by 2^32, and
// 2^64 for parseUint64. The value comes out without the power ever being formed, even for a
// 200000-digit exponent. A huge negative exponent is still refused.
TEST(ReadInt32Prefix, HugeExponentReadsZeroWithoutFormingThePower) {
  EXPECT_EQ(parseInt32("1e99999999999999999999"), 0);
  EXPECT_EQ(parseInt32("7E+99999999999999999999999999999999999999"), 0);
  EXPECT_EQ(parseInt32("1e-99999999999999999999"), std::nullopt);
  EXPECT_EQ(parseUint64("1e99999999999999999999"), 0u);
  const std::string longExponent = "3e" + std::string(200000, '9');
  EXPECT_EQ(parseInt32(longExponent), 0);
  const std::string longDigits(200000, '1');
  EXPECT_TRUE(parseInt32(longDigits).has_value());
}

// Parentheses nested 10000 deep still read. One unmatched parenthesis on either side makes the
// strict reading fail.
TEST(ReadInt32Prefix, DeepParentheses) {
  const std::string text = std::string(10000, '(') + " -3 " + std::string(10000, ')');
  EXPECT_EQ(parseInt32(text), -3);
  EXPECT_EQ(parseInt32(text + ")"), std::nullopt);
  EXPECT_EQ(parseInt32("(" + text), std::nullopt);
}

// parseUint64 wraps modulo 2^64, and the port is its low 16 bits. 70000 − 65536 = 4464, and −1
// gives 65535. 1e5 is 100000 − 65536 = 34464, and 10^16 = 2^16·5^16 gives 0. 2^64 + 1 gives 1.
TEST(ReadUint64Prefix, PortModulo65536) {
  const struct {
    const char* text;
    std::uint16_t port;
  } cases[] = {
      {"8080", 8080}, {"70000", 4464}, {"-1", 65535}, {"0x1F90", 8080},
      {"8e3", 8000},  {"65536", 0},    {"1e16", 0},   {"1e99999999999999999999", 0},
      {"(80)", 80},   {"0o17", 15},    {"0080", 80},  {"18446744073709551617", 1},
      {"-65535", 1},  {"1e5", 34464},
  };
  for (const auto& c : cases) {
    const auto v = parseUint64(c.text);
    ASSERT_TRUE(v.has_value()) << c.text;
    EXPECT_EQ(static_cast<std::uint16_t>(*v), c.port) << c.text;
  }
  // The 64-bit form keeps the strict rule: trailing white space, a fraction or a non-number gives
  // nothing.
  EXPECT_EQ(parseUint64("80 "), std::nullopt);
  EXPECT_EQ(parseUint64("8.0"), std::nullopt);
  EXPECT_EQ(parseUint64("x"), std::nullopt);
}

// Values above 32 bits are kept whole, and the prefix form returns the tail just as
// readInt32Prefix does.
TEST(ReadUint64Prefix, KeepsMoreThan32Bits) {
  EXPECT_EQ(parseUint64("4294967296"), 4294967296u);
  EXPECT_EQ(parseUint64("1e12"), 1000000000000u);
  const auto r = readUint64Prefix("12 x");
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->value, 12u);
  EXPECT_EQ(std::string(r->rest), " x");
}

// The OrFail forms return the value or raise a Failure whose text is exactly the given message,
// with nothing of the input added. The input follows the strict rule, so a leading space is fine
// and an empty text fails.
TEST(ParseOrFail, GivesTheValueOrRaisesTheMessage) {
  EXPECT_EQ(parseInt32OrFail("Nelze nacist seed.", " 17"), 17);
  try {
    parseInt32OrFail("Nelze nacist seed.", "17x");
    FAIL() << "no failure raised";
  } catch (const Failure& f) {
    EXPECT_STREQ(f.what(), "Nelze nacist seed.");
  }
  EXPECT_EQ(parseUint64OrFail("Nelze nacist port.", "70000"), 70000u);
  EXPECT_THROW(parseUint64OrFail("Nelze nacist port.", ""), Failure);
}

}  // namespace
}  // namespace kolmar
