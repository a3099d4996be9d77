#include "app/ini_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/temp_folder.h"
#include "support/file_io.h"

namespace tessaloom {
namespace {

std::string FileText(const std::string& path) {
    std::string bytes;
    ReadWholeFile(path, bytes);
    return bytes;
}

TEST(IniTextValueTest, ReadsLikeTheProfileFunctions) {
    const std::string text =
        "; settings\r\n"
        "top=outside any section\r\n"
        "[DL_PIC]\r\n"
        "  Download = yes  \r\n"
        "quoted=\"  padded  \"\r\n"
        "single='x'\r\n"
        "half=\"open\r\n"
        "empty=\r\n"
        "eq=a=b\r\n"
        ";fall=commented\r\n"
        "[ pr_info ]\r\n"
        "price=120\r\n"
        "[dl_pic]\r\n"
        "fall=second section of the same name\r\n"
        "last=no line end";
    struct Case {
        const char* section;
        const char* key;
        const char* expected;
    } cases[] = {
        {"DL_PIC", "download", "yes"},  // names ignore ASCII case, blanks trimmed
        {"dl_pic", "DOWNLOAD", "yes"},
        {"DL_PIC", "quoted", "  padded  "},  // one pair of quotes removed, inside kept
        {"DL_PIC", "single", "x"},
        {"DL_PIC", "half", "\"open"},
        {"DL_PIC", "empty", ""},
        {"DL_PIC", "eq", "a=b"},
        {"DL_PIC", "fall", ""},  // comment lines are not keys; first section only
        {"DL_PIC", "top", ""},
        {"PR_INFO", "price", "120"},
        {"PR_INFO", "download", ""},
        {"SAVE", "type", ""},  // missing section
        {"dl_pic", "last", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IniTextValue(text, c.section, c.key), c.expected) << c.section << "/" << c.key;
    }
    EXPECT_EQ(IniTextValue("[A]\nlast=no line end", "a", "LAST"), "no line end");
    EXPECT_EQ(IniTextValue("", "A", "b"), "");
}

TEST(IniTextValueTest, GbkNamesFoldOnlyAsciiLetters) {
    // 0x81 0x41 and 0x81 0x61 are two different characters whose second bytes are "A" and "a".
    const std::string text = "[\x81\x41]\nk=upper\n[\x81\x61]\nk=lower\n[\x81\x5D]\nk=bracket\n";
    EXPECT_EQ(IniTextValue(text, "\x81\x41", "k"), "upper");
    EXPECT_EQ(IniTextValue(text, "\x81\x61", "k"), "lower");
    // A "]" that is the second byte of a character does not end the section name.
    EXPECT_EQ(IniTextValue(text, "\x81\x5D", "k"), "bracket");
}

TEST(IniTextWithValueTest, ChangesOnlyTheKeysLine) {
    struct Case {
        const char* name;
        std::string before;
        const char* section;
        const char* key;
        const char* value;
        std::string after;
    } cases[] = {
        {"replace keeps spelling, comments, order and LF",
         "; c\n[A]\nKey = old\nother=1\n\n[B]\nkey=b\n", "a", "KEY", "new",
         "; c\n[A]\nKey=new\nother=1\n\n[B]\nkey=b\n"},
        {"new key goes after the section's last key", "[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n", "A", "z",
         "3", "[A]\r\nx=1\r\nz=3\r\n\r\n[B]\r\ny=2\r\n"},
        {"new key in a section without keys", "[A]\n[B]\ny=2\n", "A", "z", "3",
         "[A]\nz=3\n[B]\ny=2\n"},
        {"new section at the end with the file's line end", "[A]\nx=1\n", "B", "y", "2",
         "[A]\nx=1\n[B]\ny=2\n"},
        {"a new file uses CR LF", "", "SAVE", "type", "5", "[SAVE]\r\ntype=5\r\n"},
        {"unterminated last line", "[A]\nx=1", "A", "y", "2", "[A]\nx=1\ny=2\n"},
        {"unterminated last line, new section", "[A]\r\nx=1", "B", "y", "2",
         "[A]\r\nx=1\r\n[B]\r\ny=2\r\n"},
        {"only the first matching section", "[A]\nx=1\n[a]\nx=2\n", "A", "x", "9",
         "[A]\nx=9\n[a]\nx=2\n"},
        {"value written as given", "", "R", "1", " a \"b\" ", "[R]\r\n1= a \"b\" \r\n"},
    };
    for (const Case& c : cases) {
        std::string result;
        ASSERT_TRUE(IniTextWithValue(c.before, c.section, c.key, c.value, result)) << c.name;
        EXPECT_EQ(result, c.after) << c.name;
    }
}

TEST(IniTextWithValueTest, RefusesWhatWouldBreakTheFile) {
    const std::string before = "[A]\nx=1\n";
    struct Case {
        const char* section;
        const char* key;
        const char* value;
    } cases[] = {
        {"A", "x", "1\r\n[B]"}, {"A", "x", "line\nbreak"},
        {"A", "x=y", "1"},      {"A]", "x", "1"},
        {"", "x", "1"},         {"A", "", "1"},
        {"A", ";x", "1"},       {"A\n", "x", "1"},
    };
    for (const Case& c : cases) {
        std::string result = "untouched";
        EXPECT_FALSE(IniTextWithValue(before, c.section, c.key, c.value, result)) << c.key;
        EXPECT_EQ(result, "untouched");
    }
}

TEST(IniFileTest, WriteThenReadKeepsTheRestOfTheFile) {
    testsupport::TempFolder folder;
    const std::string path = folder.File("settings.ini");
    EXPECT_EQ(ReadIniString(path, "A", "x"), "");  // missing file reads as empty

    {
        std::ofstream out(path, std::ios::binary);
        out << "; kept\n[A]\nx=1\n[Other]\nleft=alone\n";
    }
    ASSERT_TRUE(WriteIniString(path, "a", "X", "2"));
    ASSERT_TRUE(WriteIniString(path, "New", "k", "v"));
    EXPECT_EQ(FileText(path), "; kept\n[A]\nx=2\n[Other]\nleft=alone\n[New]\nk=v\n");
    EXPECT_EQ(ReadIniString(path, "NEW", "K"), "v");

    // Nothing but the file itself is left in the folder.
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
        ++entries;
    }
    EXPECT_EQ(entries, 1);
}

TEST(IniFileTest, WriteReplacesTheFileInsteadOfRewritingIt) {
    testsupport::TempFolder folder;
    const std::string path = folder.File("settings.ini");
    ASSERT_TRUE(WriteIniString(path, "A", "x", "old"));
    // A reader that opened the file before the write keeps seeing a whole old file.
    std::ifstream reader(path, std::ios::binary);
    ASSERT_TRUE(WriteIniString(path, "A", "x", "new"));
    std::stringstream seen;
    seen << reader.rdbuf();
    EXPECT_EQ(seen.str(), "[A]\r\nx=old\r\n");
    EXPECT_EQ(ReadIniString(path, "A", "x"), "new");
}

TEST(IniFileTest, FailedWritesAreReported) {
    testsupport::TempFolder folder;
    {
        std::ofstream out(folder.File("plain-file"), std::ios::binary);
        out << "not a folder";
    }
    // The folder does not exist, or is a file: nothing can be written there.
    EXPECT_FALSE(WriteIniString(folder.File("missing/settings.ini"), "A", "x", "1"));
    EXPECT_FALSE(WriteIniString(folder.File("plain-file/settings.ini"), "A", "x", "1"));
    // A path that exists but cannot be read as a file is left alone.
    std::filesystem::create_directory(folder.File("a-folder"));
    EXPECT_FALSE(WriteIniString(folder.File("a-folder"), "A", "x", "1"));
    EXPECT_TRUE(std::filesystem::is_directory(folder.File("a-folder")));
    // A value that would split the line is refused and the file keeps its text.
    const std::string path = folder.File("settings.ini");
    ASSERT_TRUE(WriteIniString(path, "A", "x", "1"));
    EXPECT_FALSE(WriteIniString(path, "A", "x", "1\r\n[B]\r\ny=2"));
    EXPECT_EQ(FileText(path), "[A]\r\nx=1\r\n");
}

}  // namespace
}  // namespace tessaloom
