// The texts of the start and help pages: the program's own, shown from inside the program.
#pragma once

#include <QString>

namespace tessaloom {

// The start page's three numbered paragraphs.
QString StartPageText();
// The news shown beside them (rich text).
QString NewsPageHtml();
// The help page (rich text); the anchor "failures" explains failed items.
QString HelpPageHtml();

}  // namespace tessaloom
