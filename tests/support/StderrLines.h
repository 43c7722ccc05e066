// Matching what a server writes to standard error, line by line, with
// regular expressions, e.g.
//   matchesLines(server.stderrText(), {kRequestFailure + kSocket + ": hGetLine: timeout \\(Connection timed out\\)"})
#pragma once

#include <cstddef>
#include <regex>
#include <string>
#include <vector>

namespace testsupport {

// The start of the line of a failed request, as a pattern.
inline const std::string kRequestFailure = "Pri zpracovani pozadavku doslo k chybe \\(ale server bude dal bezet\\): ";
// The name of a connection's stream in failure texts, as a pattern.
inline const std::string kSocket = "<socket: [0-9]+>";

// Whether `text` is exactly these lines, each matching its pattern and ended
// by "\n".
inline bool matchesLines(const std::string& text, const std::vector<std::string>& linePatterns) {
  std::string pattern;
  for (const std::string& line : linePatterns) pattern += line + "\n";
  return std::regex_match(text, std::regex(pattern));
}

// Whether `text` is exactly `count` lines that each match `linePattern`.
inline bool matchesLines(const std::string& text, const std::string& linePattern, std::size_t count) {
  return matchesLines(text, std::vector<std::string>(count, linePattern));
}

}  // namespace testsupport
