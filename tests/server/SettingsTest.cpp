// "nastav" against the real program: its messages, the settings taking effect
// for new games only, and map files that must stay inside "mapy".
#include <filesystem>

#include "server/ServerTestUtil.h"

namespace servertest {
namespace {

namespace fs = std::filesystem;

// A map file of an open field, recognisable by its start line.
std::string openFieldFile() { return boardText(openField(), "5 5 D\n"); }

std::string firstLines(const std::string& reply, int count) {
  std::size_t end = 0;
  for (int i = 0; i < count && end != std::string::npos; ++i) end = reply.find('\n', end + (i > 0 ? 1 : 0));
  return reply.substr(0, end);
}

class SettingsTest : public ServerTest {
 protected:
  void SetUp() override {
    writeFile(server.workDir() / "mapy" / "spatna.txt", "abc");
    writeFile(server.workDir() / "mapy" / "ote..vrena.txt", openFieldFile());
    writeFile(server.workDir() / "mapy" / "\xC3\xA1", openFieldFile());
    fs::create_directory(server.workDir() / "mapy" / "sub");
    writeFile(server.workDir() / "venku.txt", openFieldFile());
    ASSERT_TRUE(server.start());
  }

  void expectRedirect(std::string_view target) {
    const Answer answer = get(server, target);
    EXPECT_EQ(answer.contentType, "text/html; charset=utf-8") << target;
    EXPECT_EQ(answer.body, redirectHomePage()) << target;
  }

  // The start line of a new game: which board new games get.
  std::string newGameStart() {
    const std::string reply = text(server, "/start");
    return firstLines(reply, 22).substr(firstLines(reply, 21).size() + 1);
  }
};

TEST_F(SettingsTest, RefusedSettingsAnswerTheirMessages) {
  const std::string oneParameter = "Chyba: Ocekavan prave jeden parametr k nastaveni.\n";
  const std::string badSeed = "Chyba: Seed je ve spatnem formatu.\n";
  const std::string badTimeout = "Chyba: Timeout je ve spatnem formatu.\n";
  struct Case {
    const char* target;
    std::string answer;
  };
  const Case cases[] = {
      {"/nastav", oneParameter},
      {"/nastav?seed=1&timeout=2", oneParameter},
      {"/nastav?seed=1&seed=1", oneParameter},
      {"/nastav?Seed=1", "Chyba: Neznamy parametr Seed k nastaveni.\n"},
      {"/nastav?=1", "Chyba: Neznamy parametr  k nastaveni.\n"},
      {"/nastav?seed=1%20", badSeed},
      {"/nastav?seed=1.5", badSeed},
      {"/nastav?seed=%2B1", badSeed},
      {"/nastav?seed=", badSeed},
      {"/nastav?timeout=x", badTimeout},
      {"/nastav?timeout=", badTimeout},
      {"/nastav?mapa=abc", "Řádek 1 herní plochy obsahuje špatný počet políček\n"},
      // A map file's text is judged exactly like the same text sent as "mapa".
      {"/nastav?soubor=spatna.txt", "Řádek 1 herní plochy obsahuje špatný počet políček\n"},
      {"/nastav?soubor=zadna.txt", "Chyba: mapy/zadna.txt: openFile: does not exist (No such file or directory)\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(text(server, c.target), c.answer) << c.target;

  const std::string folder = text(server, "/nastav?soubor=sub");
  EXPECT_TRUE(folder.starts_with("Chyba: mapy/sub: ")) << folder;

  EXPECT_EQ(newGameStart(), "1 1 R");  // nothing changed
}

TEST_F(SettingsTest, AcceptedSettingsApplyToNewGamesOnly) {
  text(server, "/start");
  expectRedirect("/nastav?seed=%20(-%207)");
  expectRedirect("/nastav?timeout=-3");
  expectRedirect("/nastav?soubor=ote..vrena.txt");  // ".." inside a name is fine
  const std::string page = get(server, "/").body;
  EXPECT_NE(page.find("name='seed' value='-7'"), std::string::npos);
  EXPECT_NE(page.find("name='timeout' value='-3'"), std::string::npos);
  EXPECT_NE(page.find("name='mapa'>" + openField()[0] + "\n"), std::string::npos);

  // Game 1 goes on with the built-in board and seed 42 it started with.
  EXPECT_EQ(text(server, "/kolo?id=1&pohyby=LRLR1"), gameReply(1, builtInRows(), "1 1 R", "123LLRRRZ"));
  EXPECT_EQ(newGameStart(), "5 5 D");

  // A board sent as "mapa", with some rows ended by CR LF as browsers send them.
  std::string board;
  for (int i = 0; i < 20; ++i) {
    for (char cell : shortRows()[i]) board += cell == '#' ? std::string("%23") : std::string(1, cell);
    board += i % 2 ? "%0D%0A" : "%0A";
  }
  expectRedirect("/nastav?mapa=" + board + "1+1+R");
  EXPECT_EQ(newGameStart(), "1 1 R");
}

// A map link of the main page loads the file it names, also for a name with
// bytes that are not ASCII.
TEST_F(SettingsTest, MapLinksLeadBackToTheirFiles) {
  const std::string page = get(server, "/").body;
  const std::string link = "<a href='nastav?soubor=%c3%83%c2%a1'>";
  ASSERT_NE(page.find(link), std::string::npos) << page;
  expectRedirect("/nastav?soubor=%c3%83%c2%a1");
  EXPECT_EQ(newGameStart(), "5 5 D");
}

// Names that would leave the folder are answered as if no such file existed,
// judged on the bytes that would reach the file system.
TEST_F(SettingsTest, MapFilesOutsideTheFolderAreRefused) {
  const std::string outside = (server.workDir() / "venku.txt").string();
  ASSERT_TRUE(outside.starts_with("/"));
  const std::string missing = ": openFile: does not exist (No such file or directory)\n";
  struct Case {
    std::string query;  // the value as sent
    std::string name;   // the value as the server decodes it
  };
  const Case cases[] = {
      {"../venku.txt", "../venku.txt"},
      {"sub/../../venku.txt", "sub/../../venku.txt"},
      {"sub/..", "sub/.."},
      {outside, outside},
      // U+012F keeps the low byte 0x2F ("/") and U+012E keeps 0x2E (".").
      {"%C4%AF" + outside.substr(1), "\u012F" + outside.substr(1)},
      {".%C4%AE/venku.txt", ".\u012E/venku.txt"},
      // A NUL byte would cut the path short at "kratka.txt".
      {"kratka.txt%00", std::string("kratka.txt") + '\0'},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text(server, "/nastav?soubor=" + c.query), "Chyba: mapy/" + c.name + missing) << c.query;
  }
  EXPECT_EQ(newGameStart(), "1 1 R");  // still the built-in board
}

}  // namespace
}  // namespace servertest
