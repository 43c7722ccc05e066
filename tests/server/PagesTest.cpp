// The main page and the game history page, byte for byte, from the real
// program.
#include <filesystem>
#include <regex>

#include "server/ServerTestUtil.h"

namespace servertest {
namespace {

namespace fs = std::filesystem;

// The main page as a person's browser gets it, from its variable parts.
std::string expectedMainPage(int port, const Rows& board, std::string_view start, int seed, int timeout,
                             std::string_view mapLinks, std::string_view gameRows) {
  // The page is built as one string: the fixed markup with the port, the board text, the map
  // links, the seed, the timeout and the game rows spliced in, the numbers written by
  // std::to_string, so a timeout of -5 shows as "-5".
  return std::string(pageHeader) +
         "</head>\n<body>\n<h1>Dravik server</h1>\n"
         "<table><tr><td><fieldset><legend>Server</legend>\n"
         "<table><tr><td><form action='reset' method='get'><input type='submit' value='Reset serveru'></form>\n"
         "</td><td><form action='novy' method='get'><input type='text' name='port' value='" +
         std::to_string(port) +
         "'><input type='submit' value='Nový server na daném portu'></form>\n"
         "</td><td><form action='konec' method='get'><input type='submit' value='Zastavit server'></form>\n"
         "</td></tr>\n</table>\n</fieldset>\n"
         "</td></tr>\n"
         "<tr><td><fieldset><legend>Nová hra</legend>\n"
         "<table><tr><td><form action='nastav' method='get'><table><tr><td>"
         "<textarea cols='21' rows='21' name='mapa'>" +
         boardText(board, start) +
         "</textarea></td></tr>\n"
         "<tr><td><input type='submit' value='Použít mapu'></td></tr>\n"
         "</table>\n</form>\n"
         "</td><td><table><tr><td><fieldset><legend>Existující mapy</legend>\n" +
         std::string(mapLinks) +
         "</fieldset>\n</td></tr>\n"
         "<tr><td><fieldset><legend>Seed</legend>\n"
         "<form action='nastav' method='get'><input type='text' name='seed' value='" +
         std::to_string(seed) +
         "'><input type='submit' value='Použít'></form>\n</fieldset>\n</td></tr>\n"
         "<tr><td><fieldset><legend>Timeout</legend>\n"
         "<form action='nastav' method='get'><input type='text' name='timeout' value='" +
         std::to_string(timeout) +
         "'><input type='submit' value='Použít'></form>\n</fieldset>\n</td></tr>\n"
         "</table>\n"
         "</td></tr>\n</table>\n</fieldset>\n"
         "</td></tr>\n"
         "<tr><td><fieldset><legend>Probíhající hry</legend>\n<table>" +
         std::string(gameRows) +
         "</table>\n</fieldset>\n"
         "</td></tr>\n</table>\n"
         "</body>\n</html>\n";
}

// The history page wraps the given rows, each a whole tr element, in one table under a heading
// with the game's number.
std::string expectedHistoryPage(int number, std::string_view rows) {
  return std::string(pageHeader) + "</head>\n<body>\n<h1>Hra číslo " + std::to_string(number) + "</h1>\n<table>" +
         std::string(rows) + "</table>\n</body>\n</html>\n";
}

// Adds a failure naming the target unless the answer is 200 with HTML in UTF-8, but returns the
// body either way so that the caller's comparison still runs.
std::string html(const ServerProcess& server, std::string_view target) {
  const Answer answer = get(server, target);
  EXPECT_EQ(answer.status, "HTTP/1.0 200 OK") << target;
  EXPECT_EQ(answer.contentType, "text/html; charset=utf-8") << target;
  return answer.body;
}

// With no arguments and no mapy folder, the page shows the built-in board at "1 1 R", seed 42,
// timeout 0, and no map links or game rows; a query on "/" changes nothing.
TEST(MainPageTest, FreshServerWithoutMapFolder) {
  ServerProcess server(DRAVIK_BINARY);
  ASSERT_TRUE(server.start());
  const std::string expected = expectedMainPage(server.port(), builtInRows(), "1 1 R", 42, 0, "", "");
  EXPECT_EQ(html(server, "/"), expected);
  EXPECT_EQ(html(server, "/?x=1"), expected);
}

TEST(MainPageTest, ListsMapFilesAndGamesNewestFirst) {
  ServerProcess server(DRAVIK_BINARY);
  const fs::path mapy = server.workDir() / "mapy";
  // These files are listed even though none holds a board; the names test order and escaping.
  for (const char* name : {"b.txt", "a.txt", "A.txt", "a", "a b.txt", "it's&<b>.txt", "\xC3\xA1"}) {
    writeFile(mapy / name, "not a board");
  }
  writeFile(mapy / "kratka.txt", shortBoard());
  // Neither the directory nor the dangling link appears among the expected links.
  fs::create_directory(mapy / "x");
  fs::create_symlink("missing.txt", mapy / "dangling");
  // By the expected page, "-5" becomes the timeout and "7" the seed.
  ASSERT_TRUE(server.start({"{port}", "kratka.txt", "-5", "7"}));

  get(server, "/start");
  get(server, "/start");
  get(server, "/kolo?id=1&pohyby=L1");

  // Links come in byte order: "A.txt" before "a", and "a b.txt" before "a.txt" since a space
  // (0x20) sorts below a dot (0x2E). In the href a space becomes "+" and &, < and > become
  // lower-case percent escapes; the apostrophe is &#39; in both href and text.
  const std::string links =
      "<a href='nastav?soubor=A.txt'>A.txt</a><br>"
      "<a href='nastav?soubor=a'>a</a><br>"
      "<a href='nastav?soubor=a+b.txt'>a b.txt</a><br>"
      "<a href='nastav?soubor=a.txt'>a.txt</a><br>"
      "<a href='nastav?soubor=b.txt'>b.txt</a><br>"
      "<a href='nastav?soubor=it&#39;s%26%3cb%3e.txt'>it&#39;s&amp;&lt;b&gt;.txt</a><br>"
      "<a href='nastav?soubor=kratka.txt'>kratka.txt</a><br>"
      // The bytes C3 A1 are shown as the two characters U+00C3 U+00A1.
      "<a href='nastav?soubor=%c3%83%c2%a1'>\xC3\x83\xC2\xA1</a><br>";
  // Game 2, still running, shows its board with the robot at 1 1 facing right; game 1, ended by
  // "L1", shows its final message.
  const std::string games =
      "<tr><td>Hra číslo 2<br><a href='hra?id=2'>Průběh hry</a></td><td>Hra probíhá:<br>\n" +
      boardPicture(shortRows(), 1, 1, "⇒") +
      "</td></tr>\n"
      "<tr><td>Hra číslo 1<br><a href='hra?id=1'>Průběh hry</a></td>"
      "<td>Hra skončila zprávou:<br>Chyba: Tobik vyjel mimo hraci plochu.</td></tr>\n";
  EXPECT_EQ(html(server, "/"), expectedMainPage(server.port(), shortRows(), "1 1 R", 7, -5, links, games));
}

TEST(HistoryPageTest, PagesOfARunningAndAFinishedGame) {
  ServerProcess server(DRAVIK_BINARY);
  writeFile(server.workDir() / "mapy" / "kratka.txt", shortBoard());
  ASSERT_TRUE(server.start({"{port}", "kratka.txt"}));
  get(server, "/start");
  get(server, "/start");
  get(server, "/kolo?id=2&pohyby=L1");

  // Both games begin with the same row: the same board, and the same first offer from seed 42.
  const std::string firstRow = "<tr><td>Kolo 1</td><td>" + boardPicture(shortRows(), 1, 1, "⇒") + "</td><td>1233LLRRZ";
  // A round not yet answered shows only its offer and that the game runs.
  EXPECT_EQ(html(server, "/hra?id=1"), expectedHistoryPage(1, firstRow + "<br>Hra stále probíhá</td></tr>\n"));
  EXPECT_EQ(html(server, "/hra?id=2"),
            expectedHistoryPage(2, firstRow + " -> L1<br>Chyba: Tobik vyjel mimo hraci plochu.</td></tr>\n"));

  // A later round: the earlier one shows its answer and time.
  get(server, "/kolo?id=1&pohyby=LRLR1");
  // The milliseconds of the answer are not known here, so the earlier round is matched by a
  // pattern.
  const std::string page = html(server, "/hra?id=1");
  EXPECT_TRUE(std::regex_search(page, std::regex("<td>1233LLRRZ -> LRLR1 po [0-9]+ms</td></tr>\n<tr><td>Kolo 2</td>")))
      << page;
  EXPECT_NE(page.find("<td>123LLRRRZ<br>Hra stále probíhá</td></tr>\n</table>\n"), std::string::npos) << page;
}

TEST(HistoryPageTest, GameNumberForms) {
  ServerProcess server(DRAVIK_BINARY);
  ASSERT_TRUE(server.start());
  get(server, "/start");
  get(server, "/start");

  // Each of these forms names game 1, as they do for kolo.
  for (const char* id : {"1", "%201", "01", "(1)", "0x1", "4294967297"}) {
    EXPECT_NE(html(server, std::string("/hra?id=") + id).find("<h1>Hra číslo 1</h1>\n"), std::string::npos) << id;
  }
  // Of two id pairs, the first counts.
  EXPECT_NE(html(server, "/hra?id=2&id=1").find("<h1>Hra číslo 2</h1>\n"), std::string::npos);
  // None of these names a game; an empty id counts as present, unlike a missing one, which gets
  // its own message below.
  for (const char* id : {"1%20", "1.0", "x", "", "-1", "3"}) {
    EXPECT_EQ(text(server, std::string("/hra?id=") + id), noSuchGame) << id;
  }
  EXPECT_EQ(text(server, "/hra"), "Chyba: Chybi HTTP argument id.\n");

  get(server, "/reset");
  EXPECT_EQ(text(server, "/hra?id=1"), noSuchGame);
}

}  // namespace
}  // namespace servertest
