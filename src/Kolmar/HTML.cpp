// The HTML blocks. Each writes its opening fragment, lets its markup
// arguments write into the same string, then writes its closing fragment, so
// a page comes out in one pass, front to back.
#include "Kolmar/HTML.h"

#include <utility>

#include "Kolmar/PageTemplate.h"

namespace kolmar {

void tableCells(std::string& out, const Cells& cells) {
  for (const Builder& cell : cells) cellBlock(out, cell);
}

void tableRows(std::string& out, const Rows& rows) {
  for (const Cells& row : rows) {
    // The lambda holds `row` by reference, which is safe because rowBlock calls it before
    // returning.
    rowBlock(out, [&row](std::string& o) { tableCells(o, row); });
  }
}

void table(std::string& out, const Rows& rows) {
  tableBlock(out, [&rows](std::string& o) { tableRows(o, rows); });
}

void link(std::string& out, std::string_view address, std::string_view label) {
  out += linkStart;
  out += address;
  out += attributeEnd;
  out += label;
  out += linkEnd;
}

// Neither `name` nor what `content` writes is escaped here, so the caller must escape them first.
void textArea(std::string& out, std::string_view name, const Builder& content) {
  out += textAreaStart;
  out += name;
  out += attributeEnd;
  content(out);
  out += textAreaEnd;
}

void textField(std::string& out, std::string_view name, std::string_view value) {
  out += textFieldStart;
  out += name;
  out += valueAttribute;
  out += value;
  out += attributeEnd;
}

void submitButton(std::string& out, std::string_view label) {
  out += submitStart;
  out += label;
  out += attributeEnd;
}

void form(std::string& out, std::string_view action, const Builder& body) {
  out += formStart;
  out += action;
  out += formMethodGet;
  body(out);
  out += formEnd;
}

void fieldset(std::string& out, std::string_view legend, const Builder& body) {
  out += fieldsetStart;
  out += legend;
  out += legendEnd;
  body(out);
  out += fieldsetEnd;
}

void heading(std::string& out, std::string_view text) {
  out += headingStart;
  out += text;
  out += headingEnd;
}

void appendEscaped(std::string& out, std::string_view text, EscapeSet set) {
  const bool quotes = set == EscapeSet::markupAndQuotes;
  // Runs without a character to escape are appended whole.
  std::size_t from = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::string_view reference;
    switch (text[i]) {
      case '&': reference = escapedAmpersand; break;
      case '<': reference = escapedLess; break;
      case '>': reference = escapedGreater; break;
      case '\'':
        // Under plain markup a quote stays in the pending run and is copied later with its
        // neighbours.
        if (!quotes) continue;
        reference = escapedApostrophe;
        break;
      case '"':
        if (!quotes) continue;
        reference = escapedQuote;
        break;
      default: continue;
    }
    out.append(text.substr(from, i - from));
    out.append(reference);
    from = i + 1;
  }
  // The tail after the last escaped character, or the whole text when nothing was escaped.
  out.append(text.substr(from));
}

std::string escaped(std::string_view text, EscapeSet set) {
  std::string out;
  // Exact when nothing needs escaping; each reference makes the string grow past it.
  out.reserve(text.size());
  appendEscaped(out, text, set);
  return out;
}

Reply htmlPage(const Builder& body) {
  std::string page(pageHeader);
  page += bodyStart;
  // The body writes straight into the page string, between bodyStart and pageTail.
  body(page);
  page += pageTail;
  return Response{std::string(contentTypeHtml), std::move(page)};
}

Reply redirectPage(std::string_view address) {
  std::string page(pageHeader);
  // `address` goes in twice, unescaped, both times after "/": once in the refresh meta and once in
  // the fallback link. The page ends with its own tail and a line end, not pageTail.
  page += redirectMeta;
  page += address;
  page += redirectMiddle;
  page += address;
  page += redirectTail;
  page += '\n';
  return Response{std::string(contentTypeHtml), std::move(page)};
}

}  // namespace kolmar
