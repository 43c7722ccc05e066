// Games played over HTTP against the real program: "start", "kolo" with its
// argument and game-number forms, the path table, "reset", the time limit
// and what an answer can put into the log.
#include <chrono>
#include <filesystem>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "server/ServerTestUtil.h"
#include "support/Files.h"

namespace servertest {
namespace {

using namespace std::chrono_literals;

// The offers of seed 42, round by round.
constexpr std::string_view offer1 = "1233LLRRZ";
constexpr std::string_view offer2 = "123LLRRRZ";

// The content of the one log file the server wrote.
std::string onlyLog(const ServerProcess& server) {
  const auto logs = testsupport::filesIn(server.workDir() / "logy");
  EXPECT_EQ(logs.size(), 1u);
  return logs.empty() ? std::string() : logs.begin()->second;
}

class GameFlowTest : public ServerTest {
 protected:
  void SetUp() override { ASSERT_TRUE(startWith({"{port}", "kratka.txt"})); }
};

TEST_F(GameFlowTest, GameIsWonInTheSecondRound) {
  EXPECT_EQ(text(server, "/start"), gameReply(1, shortRows(), "1 1 R", offer1));
  // Lower-case moves are upper-cased: L R L R, then one step right.
  EXPECT_EQ(text(server, "/kolo?id=1&pohyby=lrlr1"), gameReply(1, shortRows(), "2 1 R", offer2));
  EXPECT_EQ(text(server, "/kolo?id=1&pohyby=1"), "Vyhrali jste za 6 pohybu.\n");
  EXPECT_EQ(text(server, "/kolo?id=1&pohyby=1"), finishedGame);
}

TEST_F(GameFlowTest, EachWayAGameEndsInItsFirstRound) {
  struct Case {
    const char* moves;
    const char* message;
  };
  const Case cases[] = {
      {"2LRLR", "Vyhrali jste za 1 pohybu."},  // the treasure decides, whatever follows
      {"L1", "Chyba: Tobik vyjel mimo hraci plochu."},
      {"R1", "Chyba: Tobik spadl do diry."},
      {"LR", "Chyba: Mene nez 5 pohybu a Tobik nedorazil do cile."},
      {"", "Chyba: Mene nez 5 pohybu a Tobik nedorazil do cile."},
      {"LRLR1Z", "Chyba: Vice nez 5 pohybu."},
      {"LLL", "Chyba: Zvolene pohyby nebyly v nabidce."},
  };
  int number = 0;
  for (const Case& c : cases) {
    ++number;
    const std::string id = std::to_string(number);
    EXPECT_EQ(text(server, "/start"), gameReply(number, shortRows(), "1 1 R", offer1));
    EXPECT_EQ(text(server, "/kolo?id=" + id + "&pohyby=" + c.moves), std::string(c.message) + "\n") << c.moves;
    EXPECT_EQ(text(server, "/kolo?id=" + id + "&pohyby=2"), finishedGame) << c.moves;
  }
}

TEST_F(GameFlowTest, KoloArgumentsAndGameNumbers) {
  text(server, "/start");
  ASSERT_EQ(text(server, "/kolo?id=1&pohyby=LLL"), "Chyba: Zvolene pohyby nebyly v nabidce.\n");
  text(server, "/start");  // game 2 runs

  struct Case {
    const char* query;
    std::string answer;
  };
  const Case cases[] = {
      {"", "Chyba: Chybi HTTP argument id.\n"},
      {"?pohyby=1", "Chyba: Chybi HTTP argument id.\n"},
      {"?id=1", "Chyba: Chybi HTTP argument pohyby.\n"},
      {"?id=&pohyby=", std::string(noSuchGame)},  // present, but no number
      // These all name game 1, which is over.
      {"?id=1&pohyby=1", std::string(finishedGame)},
      {"?id=%201&pohyby=1", std::string(finishedGame)},
      {"?id=+1&pohyby=1", std::string(finishedGame)},
      {"?id=01&pohyby=1", std::string(finishedGame)},
      {"?id=(1)&pohyby=1", std::string(finishedGame)},
      {"?id=0x1&pohyby=1", std::string(finishedGame)},
      {"?id=4294967297&pohyby=1", std::string(finishedGame)},
      {"?id=1&id=2&pohyby=1", std::string(finishedGame)},  // the first pair counts
      {"?id=1%20&pohyby=1", std::string(noSuchGame)},
      {"?id=1.0&pohyby=1", std::string(noSuchGame)},
      {"?id=x&pohyby=1", std::string(noSuchGame)},
      {"?id=-1&pohyby=1", std::string(noSuchGame)},
      {"?id=3&pohyby=1", std::string(noSuchGame)},
  };
  for (const Case& c : cases) EXPECT_EQ(text(server, std::string("/kolo") + c.query), c.answer) << c.query;

  // Game 2 was left alone by all of that.
  EXPECT_EQ(text(server, "/kolo?id=2&id=1&pohyby=LRLR1"), gameReply(2, shortRows(), "2 1 R", offer2));
}

TEST_F(GameFlowTest, PathsAreMatchedExactly) {
  for (const char* target : {"/Start", "/start/", "/startx", "/kolo/", "/KONEC", "/nastav/x", "/hra2"}) {
    const Answer answer = get(server, target);
    EXPECT_EQ(answer.status, "HTTP/1.0 404 Not Found") << target;
  }
  // Query parameters that a command does not name are ignored.
  EXPECT_EQ(text(server, "/start?id=7&x"), gameReply(1, shortRows(), "1 1 R", offer1));
}

TEST_F(GameFlowTest, ResetDropsTheGamesAndNumberingStartsAgain) {
  text(server, "/start");
  text(server, "/start");
  const Answer reset = get(server, "/reset?x=1");
  EXPECT_EQ(reset.contentType, "text/html; charset=utf-8");
  EXPECT_EQ(reset.body, redirectHomePage());
  EXPECT_EQ(text(server, "/kolo?id=2&pohyby=LRLR1"), noSuchGame);
  EXPECT_EQ(text(server, "/kolo?id=1&pohyby=LRLR1"), noSuchGame);
  EXPECT_EQ(text(server, "/start"), gameReply(1, shortRows(), "1 1 R", offer1));
}

TEST_F(GameFlowTest, MovesAreUpperCasedBeyondAscii) {
  text(server, "/start");
  // "ž" is upper-cased to "Ž", which is no move, so the answer is refused and
  // shows up in the history as it was judged.
  EXPECT_EQ(text(server, "/kolo?id=1&pohyby=lr%C5%BE"), "Chyba: Zvolene pohyby nebyly v nabidce.\n");
  const Answer page = get(server, "/hra?id=1");
  EXPECT_NE(page.body.find("1233LLRRZ -> LRŽ<br>Chyba: Zvolene pohyby nebyly v nabidce.</td>"), std::string::npos)
      << page.body;
}

// An answer that holds line ends cannot add events of its own to the log:
// the file has exactly one answer line, then the real final message.
TEST_F(GameFlowTest, AnswerCannotForgeLogLines) {
  text(server, "/start");
  EXPECT_EQ(text(server,
                 "/kolo?id=1&pohyby=R2L3Z%0A1233LLRRZ%20-%3E%20LRLRL%20po%205ms%0AVyhrali%20jste%20za%205%20pohybu."),
            "Chyba: Zvolene pohyby nebyly v nabidce.\n");

  std::istringstream log(onlyLog(server));
  std::vector<std::string> lines;
  for (std::string line; std::getline(log, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 24u);  // board, start line, header, answer line, final message
  EXPECT_TRUE(std::regex_match(lines[22], std::regex(R"(1233LLRRZ -> R2L3Z\\x0A1233LLRRZ -> LRLRL PO 5MS)"
                                                     R"(\\x0AVYHRALI JSTE ZA 5 POHYBU\. po \d+ms)")))
      << lines[22];
  EXPECT_EQ(lines[23], "Chyba: Zvolene pohyby nebyly v nabidce.");
}

// The time limit from the command line reaches the games. The limit is whole
// seconds, so a real second has to pass: the test waits until the clock the
// server judges by (the system's real-time clock) reads more than a second
// after the first offer arrived here, which is after the server offered it.
TEST(GameTimeLimitTest, ALateAnswerEndsTheGame) {
  ServerProcess server(DRAVIK_BINARY);
  writeFile(server.workDir() / "mapy" / "kratka.txt", shortBoard());
  ASSERT_TRUE(server.start({"{port}", "kratka.txt", "1"}));
  text(server, "/start");
  const auto late = std::chrono::system_clock::now() + 1001ms;
  while (std::chrono::system_clock::now() < late) std::this_thread::sleep_until(late);

  const std::string reply = text(server, "/kolo?id=1&pohyby=LRLR1");
  std::smatch took;
  ASSERT_TRUE(std::regex_match(reply, took, std::regex(R"(Chyba: Tah trval moc dlouho \((\d+)ms > 1s\)\.\n)")))
      << reply;
  EXPECT_GE(std::stol(took[1]), 1001);
  // The log shows the answer with the same milliseconds before the message.
  const std::string log = onlyLog(server);
  EXPECT_TRUE(log.ends_with("\nTimeout: 1, seed: 42\n1233LLRRZ -> LRLR1 po " + took[1].str() + "ms\n" +
                            reply))
      << log;
}

}  // namespace
}  // namespace servertest
