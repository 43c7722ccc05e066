// URL decoding and encoding: request targets, query parameters, link parameters.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "Kolmar/Url.h"

namespace kolmar {
namespace {

using Kind = DecodedTarget::Kind;

// Expected output wherever bytes are not valid UTF-8; each malformed run collapses to one such
// character, as the Utf8Decode table shows.
const std::string kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

// One row of the parameterized target table: the input, whether decoding should succeed and, if it
// does, the expected kind, decoded path, parameter list and the text printTarget should give back.
struct TargetCase {
  // Becomes the generated test name, so it must be unique across the table and use only characters
  // gtest accepts in names.
  const char* name;
  std::string target;
  // When false, the other expected fields are never compared; only a failed decode is checked.
  bool valid;
  Kind kind;
  std::string path;
  QueryParams params;
  // Often differs from the input: printing lowercases escapes, re-encodes characters and drops an
  // empty query, a fragment or an empty value's '=', e.g. "/?x=" prints as "/?x".
  std::string printed;
};

// Lets gtest show the case name instead of a byte dump of the struct when a case fails.
void PrintTo(const TargetCase& c, std::ostream* os) { *os << c.name; }

// Fixture for the table-driven target tests; it adds nothing beyond carrying the TargetCase
// parameter.
class DecodeTarget : public ::testing::TestWithParam<TargetCase> {};

TEST_P(DecodeTarget, DecodesAndPrintsBack) {
  const TargetCase& c = GetParam();
  const auto decoded = decodeTarget(c.target);
  if (!c.valid) {
    EXPECT_FALSE(decoded.has_value()) << "target: " << c.target;
    return;
  }
  // ASSERT rather than EXPECT, so the dereferences below never run on an empty optional.
  ASSERT_TRUE(decoded.has_value()) << "target: " << c.target;
  EXPECT_EQ(decoded->kind, c.kind);
  EXPECT_EQ(decoded->path, c.path);
  // The expected lists keep input order and repeated names, so both take part in the comparison.
  EXPECT_EQ(decoded->params, c.params);
  EXPECT_EQ(printTarget(*decoded), c.printed);
}

// Positional helper that builds a row expected to decode, keeping each table entry on one or two
// lines.
TargetCase ok(const char* name, std::string target, Kind kind, std::string path, QueryParams params,
              std::string printed) {
  return TargetCase{name, std::move(target), true, kind, std::move(path), std::move(params), std::move(printed)};
}

TargetCase bad(const char* name, std::string target) {
  // Kind and the empty fields are never compared, because valid is false.
  return TargetCase{name, std::move(target), false, Kind::Relative, "", {}, ""};
}

// Rows pin down the rules: '+' is a blank only in the query; '#' cuts off a fragment before the
// query but is an ordinary character inside it; a non-empty query splits at every '&' into pairs,
// keeping empty ones, and only the first '=' separates name from value; a scheme needs "://"
// (mailto:x stays Relative); printing lowercases escapes, strips leading port zeros and adds '/'
// after a bare host; a bad escape, port or host character rejects the whole target.
INSTANTIATE_TEST_SUITE_P(
    Targets, DecodeTarget,
    ::testing::Values(
        ok("kolo", "/kolo?id=12&pohyby=123ZL", Kind::Rooted, "kolo", {{"id", "12"}, {"pohyby", "123ZL"}},
           "/kolo?id=12&pohyby=123ZL"),
        ok("root", "/", Kind::Rooted, "", {}, "/"),
        ok("doubleSlash", "//kolo", Kind::Rooted, "/kolo", {}, "//kolo"),
        ok("empty", "", Kind::Relative, "", {}, ""),
        ok("relative", "kolo?id=1", Kind::Relative, "kolo", {{"id", "1"}}, "kolo?id=1"),
        ok("pathBlankAndPlus", "/a%20b+c", Kind::Rooted, "a b+c", {}, "/a%20b%2bc"),
        ok("queryPlus", "/?q=a+b%2Bc", Kind::Rooted, "", {{"q", "a b+c"}}, "/?q=a+b%2bc"),
        ok("emptySegment", "/?a=1&&b", Kind::Rooted, "", {{"a", "1"}, {"", ""}, {"b", ""}}, "/?a=1&&b"),
        ok("trailingAmpersand", "/?a&", Kind::Rooted, "", {{"a", ""}, {"", ""}}, "/?a&"),
        ok("onlyAmpersand", "/?&", Kind::Rooted, "", {{"", ""}, {"", ""}}, "/?&"),
        ok("secondEquals", "/?x=1=2", Kind::Rooted, "", {{"x", "1=2"}}, "/?x=1%3d2"),
        ok("emptyValue", "/?x=", Kind::Rooted, "", {{"x", ""}}, "/?x"),
        ok("emptyName", "/?=v", Kind::Rooted, "", {{"", "v"}}, "/?=v"),
        ok("emptyQuery", "/kolo?", Kind::Rooted, "kolo", {}, "/kolo"),
        ok("fragment", "/a#b?c", Kind::Rooted, "a", {}, "/a"),
        ok("hashInQuery", "/a?b#c", Kind::Rooted, "a", {{"b#c", ""}}, "/a?b%23c"),
        ok("fragmentOnly", "/#x", Kind::Rooted, "", {}, "/"),
        ok("euro", "/%e2%82%ac", Kind::Rooted, "\xE2\x82\xAC", {}, "/%e2%82%ac"),
        ok("euroUpper", "/%E2%82%AC", Kind::Rooted, "\xE2\x82\xAC", {}, "/%e2%82%ac"),
        ok("truncated", "/%E2%82", Kind::Rooted, kReplacement, {}, "/%ef%bf%bd"),
        ok("overlongZero", "/%C0%80", Kind::Rooted, kReplacement, {}, "/%ef%bf%bd"),
        ok("surrogate", "/%ED%A0%80", Kind::Rooted, kReplacement, {}, "/%ef%bf%bd"),
        ok("badContinuation", "/%E2%28%A1", Kind::Rooted, kReplacement + "(" + kReplacement, {},
           "/%ef%bf%bd(%ef%bf%bd"),
        ok("rawNonAscii", "/\xC3\xA9", Kind::Rooted, kReplacement, {}, "/%ef%bf%bd"),
        ok("rawNonAsciiTwoBytes", "/\xC4\x80", Kind::Rooted, std::string(1, '\0'), {}, "/%00"),
        ok("escapedSlash", "/a%2Fb", Kind::Rooted, "a/b", {}, "/a/b"),
        ok("pathChars", "/~;:@$_!*'(),/=&.-", Kind::Rooted, "~;:@$_!*'(),/=&.-", {}, "/~;:@$_!*'(),/=&.-"),
        ok("paramCharsEscaped", "/?a=%2F%3D%26", Kind::Rooted, "", {{"a", "/=&"}}, "/?a=%2f%3d%26"),
        ok("absolute", "web://node:8080/kolo", Kind::Absolute, "kolo", {}, "web://node:8080/kolo"),
        ok("absoluteBare", "web://node", Kind::Absolute, "", {}, "web://node/"),
        ok("absoluteEmptyHost", "http:///x", Kind::Absolute, "x", {}, "http:///x"),
        ok("absoluteEmptyHostBare", "http://", Kind::Absolute, "", {}, "http:///"),
        ok("absoluteQuery", "http://h.cz/?a=b", Kind::Absolute, "", {{"a", "b"}}, "http://h.cz/?a=b"),
        ok("absolutePortLeadingZeros", "web://node:0080/", Kind::Absolute, "", {}, "web://node:80/"),
        ok("absolutePortZero", "web://node:000", Kind::Absolute, "", {}, "web://node:0/"),
        ok("absoluteLongPort", "web://node:123456789012345678901234567890/", Kind::Absolute, "", {},
           "web://node:123456789012345678901234567890/"),
        ok("schemeWithPlus", "a+b://h/p", Kind::Absolute, "p", {}, "a+b://h/p"),
        ok("mailto", "mailto:x", Kind::Relative, "mailto:x", {}, "mailto:x"),
        ok("emptyScheme", "://x", Kind::Relative, "://x", {}, "://x"),
        ok("colonLater", "a/b://c", Kind::Absolute, "", {}, "a/b://c/"),
        ok("colonOneSlash", "x:/y", Kind::Relative, "x:/y", {}, "x:/y"),
        ok("plusInName", "/?a+b=c+d", Kind::Rooted, "", {{"a b", "c d"}}, "/?a+b=c+d"),
        ok("blankEscapedInParam", "/?q=%20", Kind::Rooted, "", {{"q", " "}}, "/?q=+"),
        ok("newlineParam", "/?q=%0a", Kind::Rooted, "", {{"q", "\n"}}, "/?q=%0a"),
        ok("repeatedName", "/?id=1&id=2", Kind::Rooted, "", {{"id", "1"}, {"id", "2"}}, "/?id=1&id=2"),
        bad("percentAtEnd", "/%4"),
        bad("percentAlone", "/%"),
        bad("percentZz", "/%zz"),
        bad("percent4g", "/%4g"),
        bad("badInLastValue", "/kolo?id=1&pohyby=%4"),
        bad("badInLastValueZz", "/kolo?id=1&pohyby=%zz"),
        bad("badInName", "/?%g1=1"),
        bad("badInRelative", "a%"),
        bad("percentNonAscii", "/%\xC3\xA9"),
        bad("absolutePortEmpty", "web://node:/x"),
        bad("absolutePortEmptyEnd", "web://node:"),
        bad("absoluteQueryAfterHost", "web://node?x=1"),
        bad("absoluteHashAfterHost", "web://node#x"),
        bad("absoluteOddHostChar", "web://no_de/"),
        bad("absolutePortLetters", "web://node:80a/"),
        bad("absoluteBadEscape", "web://node/%")),
    [](const ::testing::TestParamInfo<TargetCase>& testCase) { return std::string(testCase.param.name); });

// Checks fields the table does not compare: scheme, host and the raw port text, which keeps its
// leading zeros although printing drops them.
TEST(DecodeTarget, AbsoluteParts) {
  const auto d = decodeTarget("web://node.example-1:0080/a/b?x=1");
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(d->kind, Kind::Absolute);
  EXPECT_EQ(d->scheme, "web");
  EXPECT_EQ(d->host, "node.example-1");
  EXPECT_EQ(d->port, std::optional<std::string>("0080"));
  EXPECT_EQ(d->path, "a/b");
  const auto noPort = decodeTarget("web://node/");
  ASSERT_TRUE(noPort.has_value());
  EXPECT_EQ(noPort->port, std::nullopt);
  // Rooted targets leave scheme, host and port empty.
  const auto rooted = decodeTarget("/x");
  ASSERT_TRUE(rooted.has_value());
  EXPECT_TRUE(rooted->scheme.empty());
  EXPECT_TRUE(rooted->host.empty());
  EXPECT_EQ(rooted->port, std::nullopt);
}

// The second argument chooses whether '+' means a blank, as in query parameters, or stays literal,
// as in paths.
TEST(DecodePart, Rules) {
  EXPECT_EQ(decodePart("a+b", true), "a b");
  EXPECT_EQ(decodePart("a+b", false), "a+b");
  EXPECT_EQ(decodePart("%41%62", false), "Ab");
  // An escaped plus stays '+' even when a plain '+' means a blank.
  EXPECT_EQ(decodePart("%2b", true), "+");
  EXPECT_EQ(decodePart("", true), "");
  // An incomplete or non-hex escape fails the whole part with nullopt rather than passing through;
  // in "%%41" the first '%' is followed by '%', not a hex digit.
  EXPECT_EQ(decodePart("%", true), std::nullopt);
  EXPECT_EQ(decodePart("%a", true), std::nullopt);
  EXPECT_EQ(decodePart("%%41", true), std::nullopt);
  // Escaped bytes are gathered and then read as UTF-8, so a valid two-byte escape pair comes back
  // as the same two bytes.
  EXPECT_EQ(decodePart("%c3%a1", true), "\xC3\xA1");
  // Raw and escaped bytes mix before the UTF-8 pass: the low byte of the raw code point completes
  // the escaped lead byte.
  EXPECT_EQ(decodePart("%c3\xC2\xA1", true), "\xC3\xA1");  // U+00A1 gives the byte 0xA1
  // The lone byte left over is not valid UTF-8 by itself, so the result is the replacement
  // character.
  EXPECT_EQ(decodePart("\xE2\x82\xAC", true), kReplacement);  // U+20AC leaves only the byte 0xAC
}

// Each malformed run yields exactly one replacement character, and reading resumes at the first
// byte that cannot continue the run, so a cut-short sequence followed by a new lead byte keeps the
// following complete character; surrogates, code points above U+10FFFF and overlong forms are also
// replaced.
TEST(Utf8Decode, Table) {
  const struct {
    std::string bytes;
    std::string text;
  } cases[] = {
      {"", ""},
      {"abc", "abc"},
      {"\x80", kReplacement},
      {"\xBF" "a", kReplacement + "a"},
      {"\xFE\xFF", kReplacement + kReplacement},
      {"\xC3\xA1", "\xC3\xA1"},
      {"\xC3", kReplacement},
      {"\xC3" "a", kReplacement + "a"},
      {"\xC1\xBF", kReplacement},                  // overlong two-byte form
      {"\xE0\x9F\xBF", kReplacement},              // overlong three-byte form
      {"\xEF\xBF\xBE", kReplacement},              // U+FFFE
      {"\xEF\xBF\xBF", kReplacement},              // U+FFFF
      {"\xEF\xBF\xBD", kReplacement},              // U+FFFD itself
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},    // U+1F600
      {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},    // U+10FFFF
      {"\xF4\x90\x80\x80", kReplacement},          // above U+10FFFF
      {"\xF7\xBF\xBF\xBF", kReplacement},
      {"\xF8\x88\x80\x80\x80", kReplacement},      // five bytes, one U+FFFD
      {"\xF8\x88\x80\x80\x80" "a", kReplacement + "a"},
      {"\xFC\x84\x80\x80\x80\x80", kReplacement},  // six bytes, one U+FFFD
      {"\xFD\xBF\xBF\xBF\xBF\xBF" "b", kReplacement + "b"},
      {"\xFC\x84\x80" "z", kReplacement + "z"},    // cut short: reading goes on at "z"
      {"\xE2\x82\xE2\x82\xAC", kReplacement + "\xE2\x82\xAC"},
      {"\xE2\x28\xA1", kReplacement + "(" + kReplacement},
      {"\xED\x9F\xBF", "\xED\x9F\xBF"},            // U+D7FF
      {"\xED\xBF\xBF", kReplacement},              // U+DFFF
      {"\xEE\x80\x80", "\xEE\x80\x80"},            // U+E000
      {std::string("\0", 1), std::string("\0", 1)},
  };
  // Messages give only the size, since the bytes are mostly unprintable.
  for (const auto& c : cases) {
    EXPECT_EQ(utf8Decode(c.bytes), c.text) << "bytes of size " << c.bytes.size();
  }
}

// Expects lowercase hex escapes, '+' for blanks and letters, digits and "~;:@$_!*'(),.-" left as
// they are; each byte of a multi-byte UTF-8 character is escaped on its own.
TEST(EncodeParam, Table) {
  EXPECT_EQ(encodeParam("a b.txt"), "a+b.txt");
  EXPECT_EQ(encodeParam("mapa~1"), "mapa~1");
  EXPECT_EQ(encodeParam("\xC3\xA1"), "%c3%a1");
  EXPECT_EQ(encodeParam("\n"), "%0a");
  EXPECT_EQ(encodeParam("/"), "%2f");
  // '+', '=', '&' and '%' are escaped so that splitting and decoding the query gives the value
  // back unchanged.
  EXPECT_EQ(encodeParam("+"), "%2b");
  EXPECT_EQ(encodeParam("="), "%3d");
  EXPECT_EQ(encodeParam("&"), "%26");
  EXPECT_EQ(encodeParam("%"), "%25");
  EXPECT_EQ(encodeParam("~;:@$_!*'(),.-AZaz09"), "~;:@$_!*'(),.-AZaz09");
  EXPECT_EQ(encodeParam("\"<>#?[]{}|\\^`"), "%22%3c%3e%23%3f%5b%5d%7b%7d%7c%5c%5e%60");
  EXPECT_EQ(encodeParam("\xE2\x82\xAC"), "%e2%82%ac");
  EXPECT_EQ(encodeParam("\xF0\x9F\x98\x80"), "%f0%9f%98%80");
  EXPECT_EQ(encodeParam(std::string("\0", 1)), "%00");
  EXPECT_EQ(encodeParam(""), "");
  // The two-argument overload appends to an existing string instead of returning a new one, so a
  // link can be built in one buffer.
  std::string out = "nastav?soubor=";
  encodeParam(out, "m a");
  EXPECT_EQ(out, "nastav?soubor=m+a");
}

// encodePart takes the character class that decides what stays literal, plus a flag that turns
// blanks into '+' instead of "%20".
TEST(EncodePart, ClassesAndBlanks) {
  std::string out;
  encodePart(out, "a b/=&", CharClass::Path, false);
  EXPECT_EQ(out, "a%20b/=&");
  out.clear();
  // Under the Host class, '/', '=', '&' and even '~' are escaped.
  encodePart(out, "a b/=&~", CharClass::Host, true);
  EXPECT_EQ(out, "a+b%2f%3d%26%7e");
  out.clear();
  encodePart(out, "x.y-z", CharClass::Host, false);
  EXPECT_EQ(out, "x.y-z");
}

// Checks that letters, digits, '.' and '-' belong to all three classes, "~;:@$_!*'()," to Param
// and Path but not Host, and "/=&" to Path but not Param.
TEST(InClass, Membership) {
  for (char32_t c : std::u32string(U"AZaz09.-")) {
    EXPECT_TRUE(inClass(CharClass::Host, c));
    EXPECT_TRUE(inClass(CharClass::Param, c));
    EXPECT_TRUE(inClass(CharClass::Path, c));
  }
  for (char32_t c : std::u32string(U"~;:@$_!*'(),")) {
    EXPECT_FALSE(inClass(CharClass::Host, c));
    EXPECT_TRUE(inClass(CharClass::Param, c));
    EXPECT_TRUE(inClass(CharClass::Path, c));
  }
  for (char32_t c : std::u32string(U"/=&")) {
    EXPECT_FALSE(inClass(CharClass::Param, c));
    EXPECT_TRUE(inClass(CharClass::Path, c));
  }
  // Characters that must be escaped in paths, non-ASCII code points included; the code point is
  // streamed as a number so a failure names it.
  for (char32_t c : std::u32string(U"+ %?#\"<>[]\u00e1\u20ac")) {
    EXPECT_FALSE(inClass(CharClass::Path, c)) << static_cast<unsigned>(c);
  }
}

// lookupParam gives a pointer to the first matching value or nullptr; names match exactly, case
// included, and the empty name is an ordinary key.
TEST(LookupParam, FirstPairWins) {
  const QueryParams params = {{"id", "1"}, {"pohyby", "ZL"}, {"id", "2"}, {"", "e"}};
  // ASSERT guards the dereference on the next line.
  ASSERT_NE(lookupParam(params, "id"), nullptr);
  EXPECT_EQ(*lookupParam(params, "id"), "1");
  EXPECT_EQ(*lookupParam(params, "pohyby"), "ZL");
  EXPECT_EQ(*lookupParam(params, ""), "e");
  EXPECT_EQ(lookupParam(params, "ID"), nullptr);
  EXPECT_EQ(lookupParam(QueryParams{}, "id"), nullptr);
}

// The printed form need not equal the input, but it must be a fixed point: decoding and printing
// it again yields the same text, with kind, path and parameter count unchanged.
TEST(PrintTarget, RoundTripsOfPrintedTargets) {
  // A printed target decodes to the same target again.
  for (const char* target : {"/kolo?id=12&pohyby=123ZL", "/a%20b+c", "/?q=a+b%2Bc", "/?a=1&&b", "kolo?id=1",
                             "web://node:0080/x?y=%e2%82%ac", "/%E2%28%A1", "//x?=&=", "/\xC3\xA9"}) {
    const auto first = decodeTarget(target);
    ASSERT_TRUE(first.has_value()) << target;
    const std::string printed = printTarget(*first);
    const auto second = decodeTarget(printed);
    ASSERT_TRUE(second.has_value()) << printed;
    EXPECT_EQ(second->kind, first->kind) << target;
    EXPECT_EQ(second->path, first->path) << target;
    EXPECT_EQ(second->params.size(), first->params.size()) << target;
    EXPECT_EQ(printTarget(*second), printed) << target;
  }
}

// Fields set directly, without decoding, show the printing rules alone: port "00" prints as 0,
// blanks become "%20" in the path and '+' in values, and an empty value drops its '='.
TEST(PrintTarget, BuiltByHand) {
  DecodedTarget t;
  t.kind = Kind::Absolute;
  t.scheme = "http";
  t.host = "h";
  t.port = "00";
  t.path = "a b";
  t.params = {{"k", "v w"}, {"e", ""}};
  EXPECT_EQ(printTarget(t), "http://h:0/a%20b?k=v+w&e");
  // A Relative target prints without scheme, host or port even though those fields are still set.
  t.kind = Kind::Relative;
  t.params.clear();
  EXPECT_EQ(printTarget(t), "a%20b");
}

}  // namespace
}  // namespace kolmar
