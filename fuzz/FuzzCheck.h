// Shared by the fuzz targets: a property check that stops the run with the
// input that broke it, and the text form in which the system sees its input.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Kolmar/Url.h"
#include "Kolmar/Util.h"

// A broken property is a crash for libFuzzer: it keeps the input and stops.
#define FUZZ_CHECK(condition)                                                              \
  do {                                                                                     \
    if (!(condition)) {                                                                    \
      std::fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                        \
    }                                                                                      \
  } while (0)

namespace fuzzsupport {

// Texts inside the program are UTF-8: arbitrary bytes become text the way the
// system reads foreign bytes (malformed sequences as U+FFFD), so every input
// reaches the parser as a text it could really receive.
inline std::string asText(const unsigned char* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (kolmar::isValidUtf8(bytes)) return std::string(bytes);
  return kolmar::utf8Decode(bytes);
}

}  // namespace fuzzsupport
