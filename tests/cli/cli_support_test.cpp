#include "cli_support.h"

#include <gtest/gtest.h>

#include "support/gbk_text.h"

namespace tessaloom::cli {
namespace {

TEST(CliSupport, TakeValueOption) {
    std::vector<std::string> args = {"--list", "a.txt", "--out=b.csv", "--x", "--log"};
    std::string value, error;
    bool found = false;
    ASSERT_TRUE(TakeValueOption(args, "--list", value, found, error));
    EXPECT_TRUE(found);
    EXPECT_EQ(value, "a.txt");
    ASSERT_TRUE(TakeValueOption(args, "--out", value, found, error));
    EXPECT_EQ(value, "b.csv");
    ASSERT_TRUE(TakeValueOption(args, "--missing", value, found, error));
    EXPECT_FALSE(found);
    EXPECT_FALSE(TakeValueOption(args, "--log", value, found, error));  // no value follows
    EXPECT_EQ(error, "--log needs a value");
    EXPECT_TRUE(TakeFlag(args, "--x"));
}

TEST(CliSupport, TerminalTextIsUtf8WithPlainLineEnds) {
    EXPECT_EQ(TerminalText(Gbk("线程：1 第：2\r\n")), "线程：1 第：2\n");
    EXPECT_EQ(TerminalText("a\rb"), "a\rb");
}

TEST(CliSupport, ProgressBarText) {
    EXPECT_EQ(ProgressBar::Text(10, 0, 0, 0, 10), "[----------] 0 done, 0 failed, 10 left");
    EXPECT_EQ(ProgressBar::Text(10, 3, 2, 50, 10),
              "[#####-----] 3 done, 2 failed, 5 left, about 50s to go");
    EXPECT_EQ(ProgressBar::Text(4, 1, 0, 100, 8), "[##------] 1 done, 0 failed, 3 left, about 5m0s to go");
    EXPECT_EQ(ProgressBar::Text(0, 0, 0, 0, 4), "[####] 0 done, 0 failed, 0 left");
}

}  // namespace
}  // namespace tessaloom::cli
