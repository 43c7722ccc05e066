// The head of every HTML page.
#pragma once

#include <string_view>

namespace kolmar {

// Eleven lines, each ended by "\n"; a page continues with "</head>".
extern const std::string_view pageHeader;

}  // namespace kolmar
