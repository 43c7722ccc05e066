// The LF to CR LF translation of answers, for bodies of every length around
// the blocks in which they are scanned, and long enough for the counts to be
// carried over many blocks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Kolmar/HTTPServer.h"

namespace kolmar {
namespace {

std::string referenceWire(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

std::vector<std::string> bodies() {
  std::vector<std::string> texts;
  // Every length up to 100 with LFs at every 7th byte, at its ends, and none.
  for (std::size_t length = 0; length <= 100; ++length) {
    std::string spaced, framed(length, 'x'), plain(length, 'y');
    for (std::size_t i = 0; i < length; ++i) spaced += i % 7 == 3 ? '\n' : static_cast<char>('a' + i % 26);
    if (length > 0) framed.front() = framed.back() = '\n';
    texts.push_back(spaced);
    texts.push_back(framed);
    texts.push_back(plain);
  }
  // LFs only; LFs around the 16- and 32-byte marks; CRs of the text itself.
  texts.push_back(std::string(70, '\n'));
  for (std::size_t at : {15u, 16u, 17u, 31u, 32u, 33u, 47u, 48u, 63u, 64u}) {
    std::string text(80, 'z');
    text[at] = '\n';
    texts.push_back(text);
  }
  texts.push_back("\r\n\r\r\n\n\r" + std::string(40, 'c') + "\r");
  // Long pages: over 255 blocks of 16 bytes, LF-dense and LF-sparse.
  std::string dense, sparse(70'001, 's');
  for (int row = 0; row < 4'000; ++row) dense += std::string(20, 'X') + '\n';
  for (std::size_t i = 0; i < sparse.size(); i += 997) sparse[i] = '\n';
  texts.push_back(dense);
  texts.push_back(sparse);
  texts.push_back(std::string(5'000, '\n'));
  return texts;
}

TEST(CRLFTranslation, LengthAndBytesOfEveryBody) {
  for (const std::string& body : bodies()) {
    const std::string wire = referenceWire(body);
    ASSERT_EQ(byteLengthCRLF(body), wire.size()) << "length " << body.size();
    ASSERT_EQ(respond(9, "200 OK", contentTypeHtml, body), wire) << "length " << body.size();
    const std::string framed = respond(11, "200 OK", contentTypeHtml, body);
    const std::string lengthLine = "\r\nContent-Length: " + std::to_string(wire.size()) + "\r\n";
    EXPECT_NE(framed.find(lengthLine), std::string::npos) << "length " << body.size();
    ASSERT_GE(framed.size(), wire.size());
    EXPECT_EQ(framed.substr(framed.size() - wire.size()), wire) << "length " << body.size();
    EXPECT_EQ(framed.substr(framed.size() - wire.size() - 4, 4), "\r\n\r\n") << "length " << body.size();
  }
}

}  // namespace
}  // namespace kolmar
