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
inline constexpr std::string_view bodyEnd = "</body>\n</html>";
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

void tableCells(std::string& out, const Cells& cells);
void tableRows(std::string& out, const Rows& rows);
void table(std::string& out, const Rows& rows);
void link(std::string& out, std::string_view address, std::string_view label);
void textArea(std::string& out, std::string_view name, const Builder& content);
void textField(std::string& out, std::string_view name, std::string_view value);
void submitButton(std::string& out, std::string_view label);
void form(std::string& out, std::string_view action, const Builder& body);
void preBlock(std::string& out, const Builder& body);
void fieldset(std::string& out, std::string_view legend, const Builder& body);
void heading(std::string& out, std::string_view text);

// A whole page: pageHeader, bodyStart, the body and pageTail, as HTML.
Reply htmlPage(const Builder& body);
// A page that sends the browser at once to "/" + address.
Reply redirectPage(std::string_view address);

}  // namespace kolmar
