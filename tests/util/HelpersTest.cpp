// The list helpers, white space and UTF-8 helpers, and the byte-name and
// locale conversions of Kolmar/Util.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <langinfo.h>
#include <unistd.h>
#include <optional>
#include <string>
#include <vector>

#include "Kolmar/Util.h"
#include "support/TempFolder.h"

namespace kolmar {
namespace {

// nth takes an int index and gives the element or nothing. Negative indexes, even INT32_MIN, and
// indexes past the end, even INT32_MAX, must give nothing instead of wrapping into a huge unsigned
// position.
TEST(Nth, SafeIndex) {
  const std::vector<char> abc = {'a', 'b', 'c'};
  EXPECT_EQ(nth(abc, 0), 'a');
  EXPECT_EQ(nth(abc, 1), 'b');
  EXPECT_EQ(nth(abc, 2), 'c');
  EXPECT_EQ(nth(abc, 3), std::nullopt);
  EXPECT_EQ(nth(abc, -1), std::nullopt);
  EXPECT_EQ(nth(abc, INT32_MIN), std::nullopt);
  EXPECT_EQ(nth(abc, INT32_MAX), std::nullopt);
  EXPECT_EQ(nth(std::vector<char>{}, 0), std::nullopt);
  // nth is generic, so a vector of strings works the same and gives a copy of the string when the
  // index is in range.
  std::vector<std::string> args;
  args.emplace_back("8080");
  args.emplace_back("mapa.txt");
  EXPECT_EQ(nth(args, 1), std::string("mapa.txt"));
  EXPECT_EQ(nth(args, 2), std::nullopt);
}

// isSortedSubBag holds when every element of xs, counted as often as it occurs, is also in ys,
// with both sorted. "AA" in "AB" fails on the count, and an empty xs is in any ys.
TEST(IsSortedSubBag, LettersTable) {
  const struct {
    std::string xs;
    std::string ys;
    bool expected;
  } cases[] = {
      {"", "", true},       {"", "ABC", true},   {"A", "", false},    {"AB", "AAB", true},
      {"AA", "AB", false},  {"B", "A", false},   {"A", "B", false},   {"AAB", "AAB", true},
      {"AAB", "AB", false}, {"ACE", "ABCDE", true}, {"BZ", "ABC", false}, {"12345", "123456789", true},
      {"11", "123456789", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isSortedSubBag(c.xs, c.ys), c.expected) << "xs=" << c.xs << " ys=" << c.ys;
    // The same table runs through vector<char> to check the container form gives the same answers.
    EXPECT_EQ(isSortedSubBag(std::vector<char>(c.xs.begin(), c.xs.end()),
                             std::vector<char>(c.ys.begin(), c.ys.end())),
              c.expected)
        << "xs=" << c.xs << " ys=" << c.ys;
  }
}

// isWhiteSpace holds for exactly 23 code points: the 12 listed plus the 11 from 0x2000 to 0x200A.
// The loop checks every value below 0x11000 against that set.
TEST(WhiteSpace, ExactlyTheSystemSet) {
  std::vector<char32_t> spaces = {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0xA0, 0x1680, 0x180E, 0x202F, 0x205F, 0x3000};
  for (char32_t c = 0x2000; c <= 0x200A; ++c) spaces.push_back(c);
  for (char32_t c = 0; c < 0x11000; ++c) {
    const bool expected = std::find(spaces.begin(), spaces.end(), c) != spaces.end();
    EXPECT_EQ(isWhiteSpace(c), expected) << std::hex << static_cast<unsigned>(c);
  }
  // Line separator, paragraph separator, next line, zero-width space and byte order mark are named
  // as not white space.
  EXPECT_FALSE(isWhiteSpace(0x2028));
  EXPECT_FALSE(isWhiteSpace(0x2029));
  EXPECT_FALSE(isWhiteSpace(0x85));
  EXPECT_FALSE(isWhiteSpace(0x200B));
  EXPECT_FALSE(isWhiteSpace(0xFEFF));
}

// skipWhiteSpace returns the byte offset of the first non-white-space code point at or after the
// start offset, or the size when there is none. "\xC2\xA0\xE3\x80\x80z" is 2 + 3 white space
// bytes, giving 5.
TEST(WhiteSpace, SkipWhiteSpace) {
  EXPECT_EQ(skipWhiteSpace(""), 0u);
  EXPECT_EQ(skipWhiteSpace("x"), 0u);
  EXPECT_EQ(skipWhiteSpace(" \t x"), 3u);
  EXPECT_EQ(skipWhiteSpace("\xC2\xA0\xE3\x80\x80z"), 5u);
  EXPECT_EQ(skipWhiteSpace("\xE2\x80\xA8z"), 0u);
  EXPECT_EQ(skipWhiteSpace("ab  c", 2), 4u);
  EXPECT_EQ(skipWhiteSpace("   ", 1), 3u);
  EXPECT_EQ(skipWhiteSpace("\xC2", 0), 0u);  // a lone lead byte is not white space
}

// Each call decodes one code point at pos and moves pos past it: sequences of 1, 2, 3 and 4 bytes
// bring pos to 1, 3, 6 and 10.
TEST(Utf8, NextCodePoint) {
  const std::string text = "a\xC3\xA1\xE2\x82\xAC\xF0\x9F\x98\x80\xFF\xC3";
  std::size_t pos = 0;
  EXPECT_EQ(nextCodePoint(text, pos), U'a');
  EXPECT_EQ(pos, 1u);
  EXPECT_EQ(nextCodePoint(text, pos), 0xE1u);
  EXPECT_EQ(pos, 3u);
  EXPECT_EQ(nextCodePoint(text, pos), 0x20ACu);
  EXPECT_EQ(pos, 6u);
  EXPECT_EQ(nextCodePoint(text, pos), 0x1F600u);
  EXPECT_EQ(pos, 10u);
  // A byte that starts no valid sequence, including a lead byte with too few bytes after it,
  // decodes as its own value and moves pos by one. At the end the call returns 0 without moving
  // pos, so only pos tells that apart from a real NUL.
  EXPECT_EQ(nextCodePoint(text, pos), 0xFFu);  // malformed: the byte's own value
  EXPECT_EQ(pos, 11u);
  EXPECT_EQ(nextCodePoint(text, pos), 0xC3u);  // truncated sequence
  EXPECT_EQ(pos, 12u);
  EXPECT_EQ(nextCodePoint(text, pos), 0u);  // at the end: nothing, and pos stays
  EXPECT_EQ(pos, 12u);
}

TEST(Utf8, AppendRoundTrips) {
  // These are the edges of the 1-, 2-, 3- and 4-byte forms (0x7F/0x80, 0x7FF/0x800,
  // 0xFFFF/0x10000) and the top code point 0x10FFFF.
  for (char32_t c : {char32_t{0}, char32_t{0x7F}, char32_t{0x80}, char32_t{0x7FF}, char32_t{0x800},
                     char32_t{0xFFFD}, char32_t{0xFFFF}, char32_t{0x10000}, char32_t{0x10FFFF}}) {
    std::string s;
    appendUtf8(s, c);
    std::size_t pos = 0;
    EXPECT_EQ(nextCodePoint(s, pos), c) << std::hex << static_cast<unsigned>(c);
    // pos landing on the size means the decoder used every byte appendUtf8 wrote, no more and no
    // fewer.
    EXPECT_EQ(pos, s.size());
  }
  std::string euro;
  appendUtf8(euro, 0x20AC);
  EXPECT_EQ(euro, "\xE2\x82\xAC");
}

TEST(Utf8, Validity) {
  EXPECT_TRUE(isValidUtf8(""));
  EXPECT_TRUE(isValidUtf8("plain ASCII\n"));
  EXPECT_TRUE(isValidUtf8("p\xC5\x99" "esm\xC4\x9Brov\xC3\xA1ni"));
  EXPECT_TRUE(isValidUtf8("\xF4\x8F\xBF\xBF"));
  EXPECT_TRUE(isValidUtf8("\xEF\xBF\xBF"));  // U+FFFF is a valid scalar value
  EXPECT_FALSE(isValidUtf8("\xC0\x80"));       // overlong
  EXPECT_FALSE(isValidUtf8("\xE0\x80\xAF"));   // overlong
  EXPECT_FALSE(isValidUtf8("\xED\xA0\x80"));   // surrogate
  EXPECT_FALSE(isValidUtf8("\xF4\x90\x80\x80"));  // above U+10FFFF
  EXPECT_FALSE(isValidUtf8("\xE2\x82"));       // truncated
  EXPECT_FALSE(isValidUtf8("\x80"));
  EXPECT_FALSE(isValidUtf8("\xFF"));
  EXPECT_FALSE(isValidUtf8("ok\xE9"));         // Latin-1 e acute
}

// bytesToText reads each byte as the code point of the same value and writes it as UTF-8, so a
// two-byte UTF-8 input becomes four bytes. textToBytes reverses this by keeping each code point's
// low 8 bits, so all 256 bytes round-trip.
TEST(ByteNames, BytesToTextAndBack) {
  EXPECT_EQ(bytesToText("mapa.txt"), "mapa.txt");
  EXPECT_EQ(bytesToText("\xE9"), "\xC3\xA9");
  EXPECT_EQ(bytesToText("\xC3\xA1"), "\xC3\x83\xC2\xA1");
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  EXPECT_TRUE(isValidUtf8(bytesToText(all)));
  EXPECT_EQ(textToBytes(bytesToText(all)), all);
  EXPECT_EQ(textToBytes("a\xC3\xA9"), "a\xE9");
  EXPECT_EQ(textToBytes("\xE2\x82\xAC"), "\xAC");  // U+20AC keeps its low 8 bits
  EXPECT_EQ(textToBytes(""), "");
}

// In the C locale both conversions pass UTF-8 through unchanged. Decoding still checks the text,
// and a bad sequence raises a Failure named after the given file with the "hGetContents"
// operation.
TEST(Locale, CLocaleIsTakenAsUtf8) {
  // The tests run without setlocale, in the C locale.
  EXPECT_EQ(encodeForLocale("p\xC5\x99\xC3\xADklad"), "p\xC5\x99\xC3\xADklad");
  EXPECT_EQ(decodeFromLocale("p\xC5\x99\xC3\xADklad\n", "mapy/a"), "p\xC5\x99\xC3\xADklad\n");
  EXPECT_EQ(decodeFromLocale("", "mapy/a"), "");
  try {
    decodeFromLocale("ab\xE9", "mapy/latin");
    FAIL() << "no failure raised";
  } catch (const Failure& f) {
    EXPECT_STREQ(f.what(), "mapy/latin: hGetContents: invalid argument (invalid byte sequence)");
  }
}

// A locale with the codeset ISO-8859-2: an installed one, or one compiled
// with localedef into a temporary folder.
class ForeignLocale : public ::testing::Test {
 protected:
  // An installed name is accepted only if its codeset really reports ISO-8859-2. Otherwise a
  // locale is compiled with localedef into a temporary folder and loaded through LOCPATH, and the
  // test is skipped if either step fails.
  void SetUp() override {
    for (const char* name : {"cs_CZ.ISO-8859-2", "cs_CZ.iso88592", "pl_PL.ISO-8859-2", "pl_PL"}) {
      if (std::setlocale(LC_ALL, name) && std::string(nl_langinfo(CODESET)) == "ISO-8859-2") return;
    }
    folder_.emplace("util_locale");
    const std::string command =
        "localedef -i cs_CZ -f ISO-8859-2 " + folder_->path().string() + "/latin2 >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) GTEST_SKIP() << "no ISO-8859-2 locale available";
    ::setenv("LOCPATH", folder_->path().c_str(), 1);
    if (!std::setlocale(LC_ALL, "latin2")) GTEST_SKIP() << "the compiled locale does not load";
  }
  // Going back to the C locale keeps the remaining tests in the locale they expect. LOCPATH is
  // unset only on the path where SetUp set it, before the folder is removed.
  void TearDown() override {
    std::setlocale(LC_ALL, "C");
    if (folder_) {
      ::unsetenv("LOCPATH");
      folder_.reset();
    }
  }
  std::optional<testsupport::TempFolder> folder_;
};

TEST_F(ForeignLocale, ConvertsWithTheLocaleCodeset) {
  ASSERT_STREQ(nl_langinfo(CODESET), "ISO-8859-2");
  // U+00E1 is 0xE1 and U+0159 (r with caron) is 0xF8 in ISO-8859-2.
  EXPECT_EQ(encodeForLocale("a\xC3\xA1\xC5\x99\n"), "a\xE1\xF8\n");
  EXPECT_EQ(decodeFromLocale("a\xE1\xF8\n", "mapy/a"), "a\xC3\xA1\xC5\x99\n");
  EXPECT_EQ(encodeForLocale(""), "");
  EXPECT_EQ(decodeFromLocale("", "mapy/a"), "");
  // Each of the 100000 input bytes becomes two UTF-8 bytes, giving 200000, which checks that the
  // whole input is converted.
  const std::string big(100000, '\xE1');
  EXPECT_EQ(decodeFromLocale(big, "big").size(), 200000u);
  try {
    // A failure to encode carries no file name, only the operation "encodeForLocale".
    encodeForLocale("a\xE6\x97\xA5");  // U+65E5 has no byte here
    FAIL() << "no failure raised";
  } catch (const Failure& f) {
    EXPECT_STREQ(f.what(), "encodeForLocale: invalid argument (invalid character)");
  }
  // Every byte of ISO-8859-2 is a character, so reading never fails there.
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  // Decoding and then encoding all 256 bytes must give them back unchanged.
  EXPECT_EQ(encodeForLocale(decodeFromLocale(all, "all")), all);
}

// reportError converts its line to the locale's codeset and writes '?' for a character the codeset
// lacks. The message's 'á' becomes one byte, while the three-byte character becomes "?".
TEST_F(ForeignLocale, ReportErrorReplacesWhatTheLocaleCannotShow) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const int saved = ::dup(STDERR_FILENO);
  ::dup2(fds[1], STDERR_FILENO);
  reportError("zpr\xC3\xA1va", std::string_view("\xE6\x97\xA5!"));
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  ::close(fds[1]);
  char buffer[256];
  // A single read is enough because the line is short and reportError writes it in one write.
  const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
  ::close(fds[0]);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(n)), "zpr\xE1va: ?!\n");
}

// In the C locale, which is taken as UTF-8, every character can be shown, so encoding never fails.
TEST(Locale, UnrepresentableCharacterInUtf8IsFine) {
  EXPECT_EQ(encodeForLocale("\xE6\x97\xA5"), "\xE6\x97\xA5");
}

}  // namespace
}  // namespace kolmar
