// Inputs the fuzz targets found, replayed without the fuzzer (fuzz/regressions/options_file).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/ini_file.h"

namespace tessaloom {
namespace {

// A section name whose last byte is a GBK lead byte was written as "[SAV\xDF]", where the
// closing "]" is read as the second byte of a character: the write said yes, the value never
// read back, and every further write added another such section.
TEST(IniRegressionTest, AWrittenSectionAlwaysReadsBack) {
    struct Case {
        const char* label;
        std::string section;
        bool storable;
    };
    const std::vector<Case> cases = {
        {"ends in a lead byte", "SAV\xDF", false},
        {"ends in a lead byte before blanks", "SAV\xDF  ", false},
        {"a character whose second byte is \"]\" at the end", "SAV\xDF]", true},
        {"a whole character", "\xC9\xE8\xD6\xC3", true},
        {"a second byte that looks like \"]\" inside", "\x81]x", true},
        {"a plain \"]\"", "a]b", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string written = "untouched";
        ASSERT_EQ(IniTextWithValue("", c.section, "type", "2", written), c.storable);
        if (!c.storable) {
            EXPECT_EQ(written, "untouched");
            continue;
        }
        EXPECT_EQ(IniTextValue(written, c.section, "type"), "2");
        std::string again;
        ASSERT_TRUE(IniTextWithValue(written, c.section, "type", "3", again));
        EXPECT_EQ(IniTextValue(again, c.section, "type"), "3");
        EXPECT_EQ(again.size(), written.size());  // the line was rewritten, not added
    }
}

}  // namespace
}  // namespace tessaloom
