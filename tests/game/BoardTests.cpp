// The board text: reading with its messages and their precedence, and writing.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Kolmar/Game/Board.h"
#include "Kolmar/Game/Moves.h"
#include "support/TestBoards.h"

namespace kolmar {
namespace {

using testsupport::boardText;
using testsupport::freeField;
using testsupport::openField;

// These are message tails that follow "Řádek N", with N the 1-based row number; the cases below
// compare whole messages built from them.
const std::string countRow = " herní plochy obsahuje špatný počet políček";
const std::string charsRow = " herní plochy obsahuje neplatné znaky";
const std::string treasureMsg = "Na herní ploše není právě jeden poklad.";
const std::string positionMsg = "Špatná pozice Tobika.";
const std::string headingMsg = "Špatný znak natočení Tobika.";

// Free field, treasure at (20, 20), a wall at (2, 2), a hole at (3, 3).
std::vector<std::string> baseRows() { return openField({{2, 2, 'X'}, {3, 3, '#'}}); }

// Row n is 1-based, so withRow(6, r) replaces rows[5]. The start line defaults to column 1, row 1,
// heading R, a cell baseRows leaves free.
std::string withRow(int n, const std::string& row, const std::string& start = "1 1 R") {
  std::vector<std::string> rows = baseRows();
  rows[n - 1] = row;
  return boardText(rows, start);
}

TEST(BoardTest, BuiltInBoardTextShape) {
  const std::string board(builtInBoardText);
  // 426 bytes are 20 rows of 20 cells plus a line feed each (420) and the start line "1 1 R\n"
  // (6); the 21 line feeds are those 20 plus the start line's.
  EXPECT_EQ(board.size(), 426u);
  EXPECT_EQ(std::count(board.begin(), board.end(), '\n'), 21);
  EXPECT_EQ(board.substr(0, 21), ".X.....X.......X....\n");
  // The last 27 bytes are row 20 with its line feed (21) and the start line (6).
  EXPECT_EQ(board.substr(board.size() - 27), ".XXXXX.XXX.X.XXXXX.$\n1 1 R\n");
  // Twenty rows of twenty cells, free, wall or the one treasure.
  for (int row = 0; row < 20; ++row) {
    // Row r starts at offset r*21, since each row takes 21 bytes with its line feed.
    const std::string cells = board.substr(row * 21, 20);
    EXPECT_EQ(board[row * 21 + 20], '\n') << "row " << row + 1;
    EXPECT_EQ(cells.find_first_not_of(".X$"), std::string::npos) << "row " << row + 1;
  }
  EXPECT_EQ(std::count(board.begin(), board.end(), '$'), 1);
}

TEST(BoardTest, BuiltInBoardReadsAndWritesBack) {
  ASSERT_EQ(builtInBoardText.size(), 426u);
  Outcome<Board> parsed = parseBoard(builtInBoardText);
  ASSERT_TRUE(parsed.hasValue()) << parsed.message();
  const Board& b = parsed.value();
  // The start line "1 1 R" gives column 1, row 1 and dir 1 for R; at takes the row first, then the
  // column.
  EXPECT_EQ(b.x, 1);
  EXPECT_EQ(b.y, 1);
  EXPECT_EQ(b.dir, 1);
  EXPECT_EQ(b.at(20, 20), '$');
  EXPECT_EQ(b.at(1, 2), 'X');  // row 1 is ".X.....X.......X...."
  EXPECT_EQ(b.at(2, 4), 'X');  // row 2 is ".X.X.X.X.XXXXX.X.XXX"
  EXPECT_EQ(builtInBoard(), b);

  std::string shown = showBoard(b);
  // The written form lacks the final line feed, so it is one byte shorter than the built-in text.
  EXPECT_EQ(shown.size(), 425u);
  EXPECT_EQ(shown + "\n", builtInBoardText);

  std::ostringstream os;
  os << b;
  EXPECT_EQ(os.str(), shown);

  // The two-argument showBoard appends to the string it is given rather than replacing it.
  std::string appended = "head:";
  showBoard(appended, b);
  EXPECT_EQ(appended, "head:" + shown);
}

TEST(BoardTest, LayoutIsRowThenColumnAndStartLineIsColumnFirst) {
  // openField positions are (row, column) while the start line gives the column first: "3 7 D"
  // puts the robot in column 3 of row 7, and D reads as dir 2.
  Outcome<Board> parsed = parseBoard(boardText(openField({{7, 3, '>'}, {3, 7, 'X'}}), "3 7 D"));
  ASSERT_TRUE(parsed.hasValue()) << parsed.message();
  const Board& b = parsed.value();
  EXPECT_EQ(b.x, 3);
  EXPECT_EQ(b.y, 7);
  EXPECT_EQ(b.dir, 2);
  EXPECT_EQ(b.at(7, 3), '>');
  EXPECT_EQ(b.at(3, 7), 'X');
  std::string shown = showBoard(b);
  EXPECT_EQ(shown.substr(shown.size() - 5), "3 7 D");
  // Row 7 starts at offset 6*21 and has the belt in its third cell.
  EXPECT_EQ(shown.substr(6 * 21, 21), "..>.................\n");  // row 7
}

TEST(BoardTest, WhiteSpaceAndLetterCaseInRows) {
  const std::string plain = boardText(openField({{4, 1, 'X'}, {4, 2, 'v'}, {5, 20, '<'}}), "1 1 R");
  Outcome<Board> expected = parseBoard(plain);
  ASSERT_TRUE(expected.hasValue()) << expected.message();

  // CR LF line ends, blanks and tabs between cells, and Unicode blanks
  // (no-break space, ideographic space, thin space) all drop out.
  std::string spaced;
  // Every third byte gets a blank and a tab before it and a no-break space after; other multiples
  // of seven get an ideographic space and a thin space. The index runs over bytes, but plain is
  // ASCII, so no code point is split.
  for (std::size_t i = 0; i < plain.size(); ++i) {
    char c = plain[i];
    if (c == '\n') {
      spaced += "\r\n";
    } else if (i % 3 == 0) {
      spaced += std::string(" \t") + c + "\u00A0";
    } else if (i % 7 == 0) {
      spaced += std::string("\u3000") + c + "\u2009";
    } else {
      spaced += c;
    }
  }
  Outcome<Board> parsed = parseBoard(spaced);
  ASSERT_TRUE(parsed.hasValue()) << parsed.message();
  EXPECT_EQ(parsed.value(), expected.value());

  // "x" reads as a wall and "V" as a belt down; the written form shows X and v.
  std::string mixed = withRow(4, "xV..................");
  Outcome<Board> cased = parseBoard(mixed);
  ASSERT_TRUE(cased.hasValue()) << cased.message();
  EXPECT_EQ(cased.value().at(4, 1), 'X');
  EXPECT_EQ(cased.value().at(4, 2), 'v');
  EXPECT_NE(showBoard(cased.value()).find("Xv.................."), std::string::npos);

  // Only "x" and "V" change case: "X" stays, and "v" stays.
  EXPECT_EQ(parseBoard(withRow(4, "Xv..................")).value(), cased.value());
}

struct StartCase {
  const char* start;  // the text after the line break of row 20
  int x, y, dir;
};

TEST(BoardTest, AcceptedStartLines) {
  // Headings read as N 0, R 1, D 2, L 3. Numbers follow the strict integer reader: an exponent
  // (2e1 is 20), reduction modulo 2^32 (4294967297 is 1), parentheses and a 0x prefix. Text after
  // the heading letter is not read.
  const StartCase cases[] = {
      {"1 1 R", 1, 1, 1},
      {"1 1R", 1, 1, 1},
      {"1\n1\nR", 1, 1, 1},
      {"1 1 Rabc", 1, 1, 1},
      {"1 1 R\nXXXX\n??\n", 1, 1, 1},
      {"\n\n   \r\n1 1 R", 1, 1, 1},  // blank lines before the start line
      {"\u00A05\u30006\u2003L", 5, 6, 3},  // Unicode blanks around the numbers
      {"2e1 1 R", 20, 1, 1},           // 2e1 is twenty
      {"4294967297 1 R", 1, 1, 1},     // 2^32 + 1 reads as 1
      {"(4) 0x5 N", 4, 5, 0},
      {"20 19D", 20, 19, 2},
  };
  for (const StartCase& c : cases) {
    SCOPED_TRACE(c.start);
    Outcome<Board> parsed = parseBoard(boardText(baseRows(), c.start));
    ASSERT_TRUE(parsed.hasValue()) << parsed.message();
    EXPECT_EQ(parsed.value().x, c.x);
    EXPECT_EQ(parsed.value().y, c.y);
    EXPECT_EQ(parsed.value().dir, c.dir);
  }
}

struct MessageCase {
  const char* what;
  std::string text;
  std::string message;
};

TEST(BoardTest, MessagesInTheirOrder) {
  const std::string row19 = "...................";
  const std::string row21 = ".....................";
  std::vector<std::string> nineteen = baseRows();
  nineteen.pop_back();
  const std::vector<std::string> noTreasure = freeField();
  std::vector<std::string> twoTreasures = openField({{1, 5, '$'}, {20, 20, '$'}});

  // Takes the rows by value, so nested calls change two rows of one copy while the fixtures they
  // start from stay untouched.
  auto rowsWith = [](std::vector<std::string> rows, int n, const std::string& row) {
    rows[n - 1] = row;
    return rows;
  };

  // The cases trace the order of checks: rows from the first on, and within a row a wrong count
  // before bad characters (21 cells with a bad one reports the count); then the single treasure,
  // then column and row, then the heading, then the start cell's terrain. An empty message marks a
  // board that must be accepted.
  const MessageCase cases[] = {
      {"empty text", "", "Řádek 1" + countRow},
      {"short row before a bad character",
       boardText(rowsWith(rowsWith(baseRows(), 3, row19), 5, "....?..............."), "1 1 R"),
       "Řádek 3" + countRow},
      {"bad character before a short row",
       boardText(rowsWith(rowsWith(baseRows(), 3, "....?..............."), 5, row19), "1 1 R"),
       "Řádek 3" + charsRow},
      {"21 cells with a bad one", withRow(7, "?...................."), "Řádek 7" + countRow},
      {"bad character, no treasure", boardText(rowsWith(noTreasure, 4, "...a................"), "1 1 R"),
       "Řádek 4" + charsRow},
      {"bad character, two treasures", boardText(rowsWith(twoTreasures, 4, "...a................"), "1 1 R"),
       "Řádek 4" + charsRow},
      {"space is no cell", withRow(2, "........ ..........."), "Řádek 2" + countRow},
      {"lower-case belt letter", withRow(2, ".........^>V<w......"), "Řádek 2" + charsRow},
      {"nineteen rows then the start line", boardText(nineteen, "1 1 R"), "Řádek 20" + countRow},
      {"nineteen rows then the start line and LF", boardText(nineteen, "1 1 R\n"), "Řádek 20" + countRow},
      {"no treasure", boardText(noTreasure, "1 1 R"), treasureMsg},
      {"two treasures", boardText(twoTreasures, "1 1 R"), treasureMsg},
      {"no treasure and a bad start line", boardText(noTreasure, "0 0 ?"), treasureMsg},
      {"twenty rows and no start line", boardText(baseRows(), ""), positionMsg},
      {"twenty rows, the last without LF",
       boardText(baseRows(), "").substr(0, boardText(baseRows(), "").size() - 1), positionMsg},
      {"a 21st row for the start line", boardText(baseRows(), row21 + "\n1 1 R"), positionMsg},
      {"column 0", boardText(baseRows(), "0 5 N"), positionMsg},
      {"column 21", boardText(baseRows(), "21 5 N"), positionMsg},
      {"column -1", boardText(baseRows(), "-1 5 N"), positionMsg},
      {"column 1.5", boardText(baseRows(), "1.5 5 N"), positionMsg},
      {"column x", boardText(baseRows(), "x 5 N"), positionMsg},
      {"column 2^32 + 21", boardText(baseRows(), "4294967317 5 N"), positionMsg},
      {"row 0", boardText(baseRows(), "5 0 N"), positionMsg},
      {"row 21", boardText(baseRows(), "5 21 N"), positionMsg},
      {"no row", boardText(baseRows(), "5"), positionMsg},
      {"row 5.5", boardText(baseRows(), "5 5.5 N"), positionMsg},
      {"bad row before bad heading", boardText(baseRows(), "5 99 ?"), positionMsg},
      {"no heading", boardText(baseRows(), "5 5"), headingMsg},
      {"only blanks after the row", boardText(baseRows(), "5 5 \n \t"), headingMsg},
      {"lower-case heading", boardText(baseRows(), "5 5 r"), headingMsg},
      {"lower-case n", boardText(baseRows(), "5 5 n"), headingMsg},
      {"heading '.'", boardText(baseRows(), "5 5 ."), headingMsg},
      {"non-ASCII heading", boardText(baseRows(), "5 5 Ř"), headingMsg},
      {"heading before the start cell", boardText(baseRows(), "2 2 q"), headingMsg},
      {"start in a wall", boardText(baseRows(), "2 2 N"), "Tobik nemůže začínat ve zdi."},
      {"start on the treasure", boardText(baseRows(), "20 20 N"), "Tobik nemůže začínat na pokladu."},
      {"start in a hole", boardText(baseRows(), "3 3 N"), "Tobik nemůže začínat v díře."},
      {"start cell is row then column", boardText(rowsWith(baseRows(), 2, ".....X.............."), "2 6 N"),
       ""},  // (column 2, row 6) is free although (row 2, column 6) is a wall
      {"start cell is row then column, the wall",
       boardText(rowsWith(baseRows(), 2, ".....X.............."), "6 2 N"), "Tobik nemůže začínat ve zdi."},
  };
  for (const MessageCase& c : cases) {
    SCOPED_TRACE(c.what);
    Outcome<Board> parsed = parseBoard(c.text);
    if (c.message.empty()) {
      EXPECT_TRUE(parsed.hasValue()) << parsed.message();
    } else {
      // The streamed board is only built when the assertion fails, that is when parsing wrongly
      // succeeded, so value() is not taken from a failed Outcome here.
      ASSERT_FALSE(parsed.hasValue()) << showBoard(parsed.value());
      EXPECT_EQ(parsed.message(), c.message);
    }
  }
}

// Cells are counted in code points, not bytes: ten two-byte characters are 20 bytes but 10 cells,
// so that row fails on the count; a stray 0xFF byte is one cell and a bad character.
TEST(BoardTest, CellsAreCharactersNotBytes) {
  const struct {
    const char* row;
    std::string message;  // empty: accepted
  } cases[] = {
      {"..........é.........", "Řádek 6" + charsRow},   // 20 characters, 21 bytes
      {"ééééééééééééééééééé$", "Řádek 6" + charsRow},   // 20 characters, 39 bytes
      {"žžžžžžžžžž", "Řádek 6" + countRow},             // 10 characters, 20 bytes
      {"..........\u3000..........", ""},                // 21 characters, one a blank
      {"..........\u2028.........", "Řádek 6" + charsRow},  // U+2028 is no blank here
      {"..........\u2028..........", "Řádek 6" + countRow},
      {"..........\xff.........", "Řádek 6" + charsRow},  // a stray byte is one character
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    // Row 6 holds none of the base wall, hole or treasure, so only the replaced row can cause the
    // failure.
    Outcome<Board> parsed = parseBoard(withRow(6, c.row));
    if (c.message.empty()) {
      EXPECT_TRUE(parsed.hasValue()) << parsed.message();
    } else {
      ASSERT_FALSE(parsed.hasValue());
      EXPECT_EQ(parsed.message(), c.message);
    }
  }
}

// A random valid board: any terrain, one treasure, a start cell the robot may
// stand on.
Board randomBoard(std::mt19937& rng) {
  // Half the cells stay free and the rest take one of these seven terrains, which may again be
  // free; none of them is a treasure.
  const std::string terrain = ".X#<>^v";
  std::uniform_int_distribution<int> cell(1, boardSize);
  std::uniform_int_distribution<std::size_t> kind(0, terrain.size() - 1);
  std::bernoulli_distribution free(0.5);
  std::vector<std::string> rows = freeField();
  for (std::string& row : rows) {
    for (char& c : row) c = free(rng) ? '.' : terrain[kind(rng)];
  }
  // The $ goes at a random (row, column) and may overwrite any terrain; since terrain never
  // includes $, exactly one treasure results.
  rows[cell(rng) - 1][cell(rng) - 1] = '$';
  int x, y;
  // Retries until the start cell is neither wall, hole nor treasure, the three starts the parser
  // refuses; belts are allowed. rows is indexed [row][column], hence [y - 1][x - 1].
  do {
    x = cell(rng);
    y = cell(rng);
  } while (rows[y - 1][x - 1] == 'X' || rows[y - 1][x - 1] == '#' || rows[y - 1][x - 1] == '$');
  // cell gives 1 to 20, so cell % 4 spans 0 to 3 and picks one of the first four entries of
  // directionChars.
  std::string start = std::to_string(x) + " " + std::to_string(y) + " " + directionChars[cell(rng) % 4];
  Outcome<Board> parsed = parseBoard(boardText(rows, start));
  EXPECT_TRUE(parsed.hasValue()) << parsed.message();
  return parsed.value();
}

TEST(BoardTest, WrittenFormReadsBackForParsedAndDerivedBoards) {
  // A fixed seed makes the 300 boards and their moves the same on every run, so a failure can be
  // repeated.
  std::mt19937 rng(20240607);
  std::uniform_int_distribution<int> move(0, 5);
  const std::string moves = "123ZLR";
  for (int i = 0; i < 300; ++i) {
    const Board board = randomBoard(rng);
    Outcome<Board> again = parseBoard(showBoard(board));
    ASSERT_TRUE(again.hasValue()) << again.message();
    ASSERT_EQ(again.value(), board);

    // Play random five-move answers while the game goes on; every board the
    // rules derive keeps the grid and reads back from its written form.
    Board current = board;
    for (int round = 1; round <= 10; ++round) {
      std::string answer;
      for (int k = 0; k < 5; ++k) answer += moves[static_cast<std::size_t>(move(rng))];
      // The rounds end at the first answer for which runMoves gives no value; until then each
      // derived board must keep the terrain grid and read back equal from its written form.
      MoveOutcome next = runMoves(5, 5 * round + 1, answer, current);
      if (!next.hasValue()) break;
      current = next.value();
      ASSERT_EQ(current.grid, board.grid);
      Outcome<Board> back = parseBoard(showBoard(current));
      ASSERT_TRUE(back.hasValue()) << back.message() << "\n" << showBoard(current);
      ASSERT_EQ(back.value(), current);
    }
  }
}

}  // namespace
}  // namespace kolmar
