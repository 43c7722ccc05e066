/*
 * Checks the HTML writers: block functions append markup to an output string, the escaping
 * functions replace characters by set, and the page functions wrap a body after pageHeader to
 * build a Reply. A block takes a builder, a callable that appends to a string, and calls it
 * between its opening and closing tags, so nested builders give nested markup. Every test compares
 * whole strings, and most start from text already in the buffer.
 */
#include "Kolmar/HTML.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Kolmar/PageTemplate.h"

namespace kolmar {
namespace {

// Makes a builder that appends a fixed text; the string is moved into the lambda, so the builder
// owns its copy and can be called any number of times later.
Builder text(std::string s) {
  return [s = std::move(s)](std::string& out) { out += s; };
}

// One table case: build writes onto the string, and expected holds only what it should add after
// the prefix.
struct BlockCase {
  const char* name;
  std::function<void(std::string&)> build;
  std::string expected;
};

// Every block appends to what is already written, so each case starts from a
// prefix that must survive untouched.
TEST(HtmlBlocks, WriteTheirFragmentsInPageOrder) {
  const std::vector<BlockCase> cases = {
      {"tableRows of no rows", [](std::string& o) { tableRows(o, {}); }, ""},
      {"tableRows with an empty row", [](std::string& o) { tableRows(o, {{}}); }, "<tr></tr>\n"},
      {"tableRows keeps rows and cells in order",
       [](std::string& o) { tableRows(o, {{text("a"), text("b")}, {text("c")}}); },
       "<tr><td>a</td><td>b</td></tr>\n<tr><td>c</td></tr>\n"},
      {"tableCells of no cells", [](std::string& o) { tableCells(o, {}); }, ""},
      {"table of no rows", [](std::string& o) { table(o, {}); }, "<table></table>\n"},
      {"table with one cell", [](std::string& o) { table(o, {{text("x")}}); },
       "<table><tr><td>x</td></tr>\n</table>\n"},
      {"blocks around a lambda write the list blocks' markup",
       [](std::string& o) {
         // Each outer block hands its own string to the inner lambdas, so rowBlock and cellBlock
         // append inside the table's tags; a row whose lambda writes nothing still gives
         // "<tr></tr>\n".
         tableBlock(o, [](std::string& rows) {
           rowBlock(rows, [](std::string& cells) {
             cellBlock(cells, text("a"));
             cellBlock(cells, [](std::string& c) { preBlock(c, text("b")); });
           });
           rowBlock(rows, [](std::string&) {});
         });
       },
       "<table><tr><td>a</td><td><pre>b</pre>\n</td></tr>\n<tr></tr>\n</table>\n"},
      {"link with empty address and label", [](std::string& o) { link(o, "", ""); }, "<a href=''></a>"},
      {"link", [](std::string& o) { link(o, "hra?id=3", "Hra 3"); }, "<a href='hra?id=3'>Hra 3</a>"},
      {"textArea", [](std::string& o) { textArea(o, "mapa", text("..X\n")); },
       "<textarea cols='21' rows='21' name='mapa'>..X\n</textarea>"},
      {"textField with a quote in the value",
       [](std::string& o) { textField(o, "seed", "1' onclick='x"); },
       "<input type='text' name='seed' value='1' onclick='x'>"},
      {"submitButton", [](std::string& o) { submitButton(o, "Použít mapu"); },
       "<input type='submit' value='Použít mapu'>"},
      {"form", [](std::string& o) { form(o, "nastav", text("<br>")); },
       "<form action='nastav' method='get'><br></form>\n"},
      {"preBlock", [](std::string& o) { preBlock(o, text("a\nb\n")); }, "<pre>a\nb\n</pre>\n"},
      {"fieldset", [](std::string& o) { fieldset(o, "Mapy", text("m")); },
       "<fieldset><legend>Mapy</legend>\nm</fieldset>\n"},
      {"heading inserts markup unescaped", [](std::string& o) { heading(o, "a<b>&'c"); },
       "<h1>a<b>&'c</h1>\n"},
      {"nested blocks", [](std::string& o) {
         // Three levels deep: submitButton writes no newline of its own, so "</fieldset>" follows
         // the input tag directly.
         form(o, "x", [](std::string& p) { fieldset(p, "L", [](std::string& q) { submitButton(q, "OK"); }); });
       },
       "<form action='x' method='get'><fieldset><legend>L</legend>\n<input type='submit' value='OK'>"
       "</fieldset>\n</form>\n"},
  };
  for (const BlockCase& c : cases) {
    // The prefix shows that blocks append rather than assign; a block that cleared the string
    // would fail every case.
    std::string out = "before|";
    c.build(out);
    EXPECT_EQ(out, "before|" + c.expected) << c.name;
  }
}

// Text between tags needs only "&", "<" and ">" escaped; text that may also
// stand in an attribute value needs the quotes escaped too. Each case appends
// to a prefix that must survive untouched.
TEST(HtmlEscape, EachSetReplacesItsCharactersOnly) {
  // For each input, the expected result under each of the two escape sets.
  struct Case {
    std::string text;
    std::string markup;
    std::string markupAndQuotes;
  };
  const std::vector<Case> cases = {
      {"", "", ""},
      {"R123L", "R123L", "R123L"},
      {"<A&B>", "&lt;A&amp;B&gt;", "&lt;A&amp;B&gt;"},
      {"a'b\"c", "a'b\"c", "a&#39;b&quot;c"},
      {"&amp;", "&amp;amp;", "&amp;amp;"},
      {"''<<", "''&lt;&lt;", "&#39;&#39;&lt;&lt;"},
      {"\xC5\x98\t;#", "\xC5\x98\t;#", "\xC5\x98\t;#"},
  };
  for (const Case& c : cases) {
    std::string out = "<|";
    // Both entry points are covered: appendEscaped adds onto an existing prefix with the markup
    // set, and escaped returns a fresh string with quotes escaped too; for example, "a'b\"c" is
    // unchanged by the first but becomes "a&#39;b&quot;c" with the second.
    appendEscaped(out, c.text, EscapeSet::markup);
    EXPECT_EQ(out, "<|" + c.markup) << c.text;
    EXPECT_EQ(escaped(c.text, EscapeSet::markupAndQuotes), c.markupAndQuotes) << c.text;
  }
}

TEST(HtmlPages, HtmlPageOfEmptyBody) {
  Reply r = htmlPage([](std::string&) {});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->contentType, "text/html; charset=utf-8");
  // An empty body still gets the closing head, body and html tags after pageHeader, which leaves
  // the head element open.
  EXPECT_EQ(r->body, std::string(pageHeader) + "</head>\n<body>\n</body>\n</html>\n");
}

TEST(HtmlPages, HtmlPageWritesBodyBetweenHeadAndTail) {
  Reply r = htmlPage([](std::string& o) { heading(o, "Hra 1"); });
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->body, std::string(pageHeader) + "</head>\n<body>\n<h1>Hra 1</h1>\n</body>\n</html>\n");
}

TEST(HtmlPages, RedirectPageToMainPage) {
  Reply r = redirectPage("");
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->contentType, "text/html; charset=utf-8");
  // An empty address redirects to "/", in the refresh meta tag and in the fallback link alike, and
  // this page closes body and html on a single line.
  EXPECT_EQ(r->body, std::string(pageHeader) +
                         "  <meta http-equiv='refresh' content='0;url=/'>\n"
                         "</head>\n"
                         "<body>\n"
                         "Pokud jste nebyli přesměrováni, pokračujte <a href='/'>zde</a>\n"
                         "</body></html>\n");
}

TEST(HtmlPages, RedirectPageInsertsAddressTwiceUnescaped) {
  Reply r = redirectPage("hra?id=1&x='");
  ASSERT_TRUE(r.has_value());
  const std::string& body = r->body;
  // The address gets a leading "/" and is inserted raw, so "&" and the quote come out as given in
  // both places.
  EXPECT_NE(body.find("content='0;url=/hra?id=1&x=''>\n"), std::string::npos);
  EXPECT_NE(body.find("<a href='/hra?id=1&x=''>zde</a>\n</body></html>\n"), std::string::npos);
}

// pageHeader stops inside the head element, so each page adds its own lines and then "</head>".
TEST(PageTemplate, PageHeaderIsElevenLines) {
  EXPECT_EQ(pageHeader,
            "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\" \"http://www.w3.org/TR/html4/strict.dtd\">\n"
            "<html>\n"
            "<head>\n"
            "  <title>Dravik server</title>\n"
            "  <meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\n"
            "  <style type=\"text/css\"><!--\n"
            "    body {color: #663300; background-color: #f5e7d0}\n"
            "    h1 {text-align: center}\n"
            "    table {width: 100%}\n"
            "    td {text-align: center}-->\n"
            "  </style>\n");
}

}  // namespace
}  // namespace kolmar
