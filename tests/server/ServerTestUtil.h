// Helpers for the game server's end-to-end tests: one GET request with its
// answer split up, the boards they play on and the fixed page texts.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "Kolmar/Game/Board.h"
#include "Kolmar/PageTemplate.h"
#include "support/Files.h"
#include "support/ServerProcess.h"
#include "support/TestBoards.h"

namespace servertest {

using testsupport::boardText;
using testsupport::openField;
using testsupport::Rows;
using testsupport::ServerProcess;
using testsupport::writeFile;

// Every line end of a body as the program built it (the wire has CR LF).
inline std::string withoutCR(std::string_view wire) {
  std::string text;
  text.reserve(wire.size());
  for (std::size_t i = 0; i < wire.size(); ++i) {
    if (wire[i] == '\r' && i + 1 < wire.size() && wire[i + 1] == '\n') continue;
    text += wire[i];
  }
  return text;
}

struct Answer {
  std::string status;       // the status line, e.g. "HTTP/1.0 200 OK"
  std::string contentType;  // the Content-Type header's value
  std::string body;         // with LF line ends
};

// One HTTP/1.0 GET of `target` (which starts with "/").
inline Answer get(const ServerProcess& server, std::string_view target) {
  const std::string wire = server.request("GET " + std::string(target) + " HTTP/1.0\r\n\r\n");
  Answer answer;
  const std::size_t headEnd = wire.find("\r\n\r\n");
  if (headEnd == std::string::npos) {
    ADD_FAILURE() << "no header block in the answer to " << target << ":\n" << wire;
    return answer;
  }
  const std::string head = wire.substr(0, headEnd);
  answer.status = head.substr(0, head.find("\r\n"));
  const std::string key = "\r\nContent-Type: ";
  if (const std::size_t at = head.find(key); at != std::string::npos) {
    const std::size_t start = at + key.size();
    answer.contentType = head.substr(start, head.find("\r\n", start) - start);
  }
  answer.body = withoutCR(std::string_view(wire).substr(headEnd + 4));
  return answer;
}

// The body of a plain-text answer; fails the test for any other kind.
inline std::string text(const ServerProcess& server, std::string_view target) {
  const Answer answer = get(server, target);
  EXPECT_EQ(answer.status, "HTTP/1.0 200 OK") << target;
  EXPECT_EQ(answer.contentType, "text/plain; charset=utf-8") << target;
  return answer.body;
}

// A small board for short games: from column 1 of row 1, heading right, the
// treasure is two steps ahead and a hole one step down.
inline const Rows& shortRows() {
  static const Rows rows = openField({{1, 3, '$'}, {2, 1, '#'}});
  return rows;
}
inline std::string shortBoard() { return boardText(shortRows(), "1 1 R\n"); }

// The rows of the built-in board, as the program holds it.
inline const Rows& builtInRows() {
  static const Rows rows = testsupport::rowsOf(kolmar::builtInBoardText);
  return rows;
}

// The reply for a running game: number, board, start line and offer.
inline std::string gameReply(int number, const Rows& rows, std::string_view start, std::string_view offer) {
  std::string text = std::to_string(number) + "\n";
  for (const std::string& row : rows) text += row + "\n";
  text += std::string(start) + "\n" + std::string(offer) + "\n";
  return text;
}

// The board as the pages draw it, with the robot's arrow at (column, row).
inline std::string boardPicture(const Rows& rows, int column, int row, std::string_view arrow) {
  std::string picture = "<pre>";
  for (int r = 1; r <= 20; ++r) {
    for (int c = 1; c <= 20; ++c) {
      if (r == row && c == column) {
        picture += "<span style='color: blue'>" + std::string(arrow) + "</span>";
        continue;
      }
      const char cell = rows[r - 1][c - 1];
      picture += cell == '<' ? "&lt;" : cell == '>' ? "&gt;" : std::string(1, cell);
    }
    picture += "\n";
  }
  return picture + "</pre>\n";
}

// The page head, as the HTML tests pin it down byte for byte.
using kolmar::pageHeader;

inline std::string redirectHomePage() {
  return std::string(pageHeader) +
         "  <meta http-equiv='refresh' content='0;url=/'>\n</head>\n<body>\n"
         "Pokud jste nebyli přesměrováni, pokračujte <a href='/'>zde</a>\n</body></html>\n";
}

inline constexpr std::string_view noSuchGame = "Chyba: Nezname identifikacni cislo hry.\n";
inline constexpr std::string_view finishedGame = "Chyba: Hra s timto identifikacnim cislem uz skoncila.\n";
inline constexpr std::string_view runFailure = "Pri behu serveru doslo k chybe: ";

// A server in a fresh working directory whose "mapy" holds "kratka.txt"
// (the short board); started on it unless `boardFile` is empty.
class ServerTest : public ::testing::Test {
 protected:
  ServerTest() : server(DRAVIK_BINARY) { writeFile(server.workDir() / "mapy" / "kratka.txt", shortBoard()); }

  bool startWith(std::vector<std::string> args) { return server.start(std::move(args)); }

  ServerProcess server;
};

}  // namespace servertest
