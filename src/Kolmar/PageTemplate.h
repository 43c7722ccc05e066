// The head of every HTML page and the built-in board.
#pragma once

#include <string_view>

namespace kolmar {

// Eleven lines, each ended by "\n"; a page continues with "</head>".
extern const std::string_view pageHeader;

// The built-in board text: 20 rows and the start line "1 1 R", 426 characters.
extern const std::string_view defaultBoard;

}  // namespace kolmar
