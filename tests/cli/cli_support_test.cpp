#include "cli_support.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/gbk_text.h"

namespace tessaloom::cli {
namespace {

TEST(CliSupport, TerminalTextIsUtf8WithPlainLineEnds) {
    EXPECT_EQ(TerminalText(Gbk("线程：1 第：2\r\n")), "线程：1 第：2\n");
    EXPECT_EQ(TerminalText("a\rb"), "a\rb");
    // A title from the network cannot send control sequences to the terminal.
    EXPECT_EQ(TerminalText(Gbk("标题\x1B]0;x\x07\x1B[2J\x7F\tz\n")), "标题?]0;x??[2J?\tz\n");
}

TEST(CliSupport, LogFileLinesKeepOnlyTheirLineEnds) {
    EXPECT_EQ(LogFileText(Gbk("线程：1 第：2\r\n")), Gbk("线程：1 第：2\r\n"));
    // The same bytes as on the terminal become "?", and so does a line break inside the line.
    EXPECT_EQ(LogFileText(Gbk("标题\x1B]0;x\x07\x1B[2J\x7F\tz\ra\nb\r\n")),
              Gbk("标题?]0;x??[2J?\tz?a?b\r\n"));
}

TEST(CliSupport, ProgressBarText) {
    EXPECT_EQ(ProgressBar::Text(10, 0, 0, 0, 10), "[----------] 0 done, 0 failed, 10 left");
    EXPECT_EQ(ProgressBar::Text(10, 3, 2, 50, 10),
              "[#####-----] 3 done, 2 failed, 5 left, 6.0/min, about 50s to go");
    EXPECT_EQ(ProgressBar::Text(4, 1, 0, 100, 8),
              "[##------] 1 done, 0 failed, 3 left, 0.6/min, about 5m0s to go");
    EXPECT_EQ(ProgressBar::Text(0, 0, 0, 0, 4), "[####] 0 done, 0 failed, 0 left");
    // More finished than the total (or a negative width) never overfills the bar.
    EXPECT_EQ(ProgressBar::Text(2, 3, 1, 10, 4), "[####] 3 done, 1 failed, 0 left, 24/min");
    EXPECT_EQ(ProgressBar::Text(2, 0, 0, 0, -5), "[] 0 done, 0 failed, 2 left");
}

TEST(CliSupport, ProgressBarFitsTheTerminal) {
    const std::string counts = "123 done, 45 failed, 832 left, 1.1/s, about 12m5s to go";
    struct Case {
        int columns;
        std::string line;
    };
    const Case cases[] = {
        // Wide enough: the full 30-wide bar.
        {120, "[" + std::string(5, '#') + std::string(25, '-') + "] " + counts},
        // An 80-column terminal: the bar narrows so the line ends three columns short.
        {80, "[" + std::string(3, '#') + std::string(16, '-') + "] " + counts},
        // Too narrow for a bar: the counts alone, cut to fit.
        {40, counts.substr(0, 37)},
        {3, ""},
    };
    for (const Case& c : cases) {
        const std::string line = ProgressBar::FittedText(1000, 123, 45, 146.4, c.columns);
        EXPECT_EQ(line, c.line) << c.columns;
        EXPECT_LE(line.size() + 3, static_cast<std::size_t>(std::max(c.columns, 3))) << c.columns;
    }
}

}  // namespace
}  // namespace tessaloom::cli
