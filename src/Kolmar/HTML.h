// HTML building blocks. Every block appends its fragment to the page being
// built, in page order, so a page is one string written front to back.
// The blocks escape nothing: callers escape what needs it before, with
// appendEscaped or escaped below.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "Kolmar/HTTPServer.h"

namespace kolmar {

// Writes a piece of markup into the page (a cell, a form's body, ...).
using Builder = std::function<void(std::string& out)>;
using Cells = std::vector<Builder>;
using Rows = std::vector<Cells>;

inline constexpr std::string_view linkStart = "<a href='";
inline constexpr std::string_view linkEnd = "</a>";
inline constexpr std::string_view attributeEnd = "'>";
inline constexpr std::string_view textAreaStart = "<textarea cols='21' rows='21' name='";
inline constexpr std::string_view textAreaEnd = "</textarea>";
inline constexpr std::string_view textFieldStart = "<input type='text' name='";
inline constexpr std::string_view valueAttribute = "' value='";
inline constexpr std::string_view submitStart = "<input type='submit' value='";
inline constexpr std::string_view formStart = "<form action='";
inline constexpr std::string_view formMethodGet = "' method='get'>";
inline constexpr std::string_view formEnd = "</form>\n";
inline constexpr std::string_view preStart = "<pre>";
inline constexpr std::string_view preEnd = "</pre>\n";
inline constexpr std::string_view fieldsetStart = "<fieldset><legend>";
inline constexpr std::string_view legendEnd = "</legend>\n";
inline constexpr std::string_view fieldsetEnd = "</fieldset>\n";
inline constexpr std::string_view cellStart = "<td>";
inline constexpr std::string_view cellEnd = "</td>";
inline constexpr std::string_view rowStart = "<tr>";
inline constexpr std::string_view rowEnd = "</tr>\n";
inline constexpr std::string_view tableStart = "<table>";
inline constexpr std::string_view tableEnd = "</table>\n";
inline constexpr std::string_view headingStart = "<h1>";
inline constexpr std::string_view headingEnd = "</h1>\n";
inline constexpr std::string_view bodyStart = "</head>\n<body>\n";
// The end of every page but the redirect page.
inline constexpr std::string_view pageTail = "</body>\n</html>\n";
inline constexpr std::string_view redirectMeta = "  <meta http-equiv='refresh' content='0;url=/";
inline constexpr std::string_view redirectMiddle =
    "'>\n</head>\n<body>\nPokud jste nebyli přesměrováni, pokračujte <a href='/";
inline constexpr std::string_view redirectTail = "'>zde</a>\n</body></html>";

// The character references that escaping writes.
inline constexpr std::string_view escapedAmpersand = "&amp;";
inline constexpr std::string_view escapedLess = "&lt;";
inline constexpr std::string_view escapedGreater = "&gt;";
inline constexpr std::string_view escapedApostrophe = "&#39;";
inline constexpr std::string_view escapedQuote = "&quot;";

// The characters that an escape replaces by their references.
enum class EscapeSet {
  markup,           // "&", "<" and ">": enough for text between tags
  markupAndQuotes,  // those and "'" and the double quote: safe in an attribute value as well
};

// Appends `text` with each character of `set` written as its reference
// ("&amp;", "&lt;", "&gt;", "&#39;", "&quot;"); every other byte unchanged.
void appendEscaped(std::string& out, std::string_view text, EscapeSet set);
// `text` escaped as appendEscaped writes it.
std::string escaped(std::string_view text, EscapeSet set);

// Blocks whose content is written by a callable `void(std::string& out)`:
// the opening fragment, what the callable appends, the closing fragment.
// Being templates, they cost a lambda no more than writing the fragments in
// place, so the history table, a row per round, is written with them too.
// (The board picture writes the preBlock fragments into a buffer of its own,
// so that a picture goes into the page with one append.)

// "<pre>", what `body` writes, "</pre>\n".
template <class Body>
void preBlock(std::string& out, const Body& body) {
  out += preStart;
  body(out);
  out += preEnd;
}

// "<td>", what `content` writes, "</td>".
template <class Content>
void cellBlock(std::string& out, const Content& content) {
  out += cellStart;
  content(out);
  out += cellEnd;
}

// "<tr>", what `cells` writes (its cells, each a cellBlock), "</tr>\n".
template <class WriteCells>
void rowBlock(std::string& out, const WriteCells& cells) {
  out += rowStart;
  cells(out);
  out += rowEnd;
}

// "<table>", what `rows` writes (its rows, each a rowBlock), "</table>\n".
template <class WriteRows>
void tableBlock(std::string& out, const WriteRows& rows) {
  out += tableStart;
  rows(out);
  out += tableEnd;
}

// Each cell as a cellBlock, in order; nothing for no cells.
void tableCells(std::string& out, const Cells& cells);
// Each row as a rowBlock of its tableCells, in order; nothing for no rows.
void tableRows(std::string& out, const Rows& rows);
// A tableBlock of the tableRows.
void table(std::string& out, const Rows& rows);
// "<a href='", address, "'>", label, "</a>".
void link(std::string& out, std::string_view address, std::string_view label);
// The 21 x 21 text area `name` holding what `content` writes.
void textArea(std::string& out, std::string_view name, const Builder& content);
// A text field `name` holding `value`.
void textField(std::string& out, std::string_view name, std::string_view value);
// A submit button without a name, showing `label`.
void submitButton(std::string& out, std::string_view label);
// A GET form sent to `action`, holding what `body` writes.
void form(std::string& out, std::string_view action, const Builder& body);
// A fieldset captioned `legend`, holding what `body` writes.
void fieldset(std::string& out, std::string_view legend, const Builder& body);
// "<h1>", text, "</h1>\n".
void heading(std::string& out, std::string_view text);

// A whole page: pageHeader, bodyStart, the body and pageTail, as HTML.
Reply htmlPage(const Builder& body);
// A page that sends the browser at once to "/" + address.
Reply redirectPage(std::string_view address);

}  // namespace kolmar
