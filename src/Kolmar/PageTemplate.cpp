// The common head of every HTML page.
#include "Kolmar/PageTemplate.h"

namespace kolmar {

// The adjacent literals join into one static array, so this view stays valid for the whole run.
// The head is left open, and the CSS sits inside an HTML comment within the style element.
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

}  // namespace kolmar
