// The common head of every HTML page and the board used when no board file
// is named.
#include "Kolmar/PageTemplate.h"

namespace kolmar {

const std::string_view pageHeader =
    "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\" \"http://www.w3.org/TR/html4/strict.dtd\">\n"
    "<html>\n"
    "<head>\n"
    "  <title>Dravik server</title>\n"
    "  <meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\n"
    "  <style type=\"text/css\"><!--\n"
    "    body {color: #663300; background-color: #f5e7d0}\n"
    "    h1 {text-align: center}\n"
    "    table {width: 100%}\n"
    "    td {text-align: center}-->\n"
    "  </style>\n";

// Free cells, walls and the treasure in the far corner; the robot starts in
// the top left corner heading right.
const std::string_view defaultBoard =
    ".X.....X.......X....\n"
    ".X.X.X.X.XXXXX.X.XXX\n"
    "...X...X.....X.X...X\n"
    ".XXX.X.XXX.X.X.X.XXX\n"
    ".............X.X....\n"
    "XXXX.X.X.XXX.X.XXX.X\n"
    ".............X......\n"
    "XX.X.XXX.XXXXX.X.X.X\n"
    ".X...X.X...X...X....\n"
    ".XXX.X.XXXXX.X.XXX.X\n"
    ".....X.X...X.X......\n"
    "XXXX.X.X.X.X.XXX.X.X\n"
    ".....X...X.X.X.X....\n"
    ".X.XXX.X.XXX.XXX.X.X\n"
    ".....X.X.X...X....XX\n"
    ".X.X.X.X.X.XXXXXXX.X\n"
    ".....X.....X........\n"
    ".XXX.XXX.X.X.X.X.X.X\n"
    "...X...X.......X...X\n"
    ".XXXXX.XXX.X.XXXXX.$\n"
    "1 1 R\n";

}  // namespace kolmar
