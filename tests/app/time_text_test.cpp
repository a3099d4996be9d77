/*
 * Checks the texts built from a LocalTime: the GBK date-time text, the seconds and milliseconds
 * counted from 1970-01-01 08:00 local time, and the gateway timestamp. It also checks the default
 * save path named after the current second. Texts without an argument read CurrentClock, so
 * FixedClockTest installs a FixedClock before each test and removes it afterwards. The percent
 * encoder and the split of a save path into folder and base name are checked too.
 */
#include "app/time_text.h"

#include <gtest/gtest.h>

#include "app/clock.h"
#include "app/program_folder.h"
#include "app/save_path.h"
#include "app/text_helpers.h"
#include "support/gbk_text.h"

namespace tessaloom {
namespace {

// millisecond defaults to 0, so most cases describe whole seconds.
LocalTime At(int year, int month, int day, int hour, int minute, int second, int millisecond = 0) {
    return LocalTime{year, month, day, hour, minute, second, millisecond};
}

// Installs a fixed clock for one test and puts the system clock back afterwards.
class FixedClockTest : public ::testing::Test {
protected:
    void SetUp() override { SetClockForTesting(&clock_); }
    void TearDown() override { SetClockForTesting(nullptr); }
    // 2026-03-01 09:05:03.250, which UnixTimeText turns into 1772327103 and MillisecondTimeText
    // into 1772327103250.
    FixedClock clock_{At(2026, 3, 1, 9, 5, 3, 250)};
};

TEST(DateTimeTextTest, TimePartShortensOnTrailingZeros) {
    struct Case {
        LocalTime time;
        const char* expected;  // UTF-8
    } cases[] = {
        {At(2014, 3, 10, 7, 13, 43), "2014年3月10日7时13分43秒"},
        {At(2014, 3, 10, 9, 5, 0), "2014年3月10日9时5分"},
        {At(2014, 3, 10, 9, 0, 0), "2014年3月10日9时"},
        {At(2014, 3, 10, 0, 0, 0), "2014年3月10日"},
        {At(2014, 3, 10, 0, 0, 7), "2014年3月10日0时0分7秒"},
        {At(2014, 3, 10, 0, 7, 0), "2014年3月10日0时7分"},
        {At(2014, 12, 1, 23, 0, 5), "2014年12月1日23时0分5秒"},
    };
    // Zero fields are dropped from the end only: 9:00:00 stops at the hour, but 0:07:00 keeps "0时"
    // before the minutes. The expected UTF-8 text is converted with Gbk to match the output.
    for (const Case& c : cases) {
        EXPECT_EQ(DateTimeText(c.time), Gbk(c.expected)) << c.expected;
    }
}

TEST(UnixTimeTextTest, CountsFromLocalEightOClockOnNewYear1970) {
    // The count starts at 08:00 local time on 1970-01-01, so 08:00:01 gives 1.
    EXPECT_EQ(UnixTimeText(At(1970, 1, 1, 8, 0, 1)), "1");
    EXPECT_EQ(UnixTimeText(At(1970, 1, 1, 8, 0, 0, 999)), "0");  // the fraction is dropped
    // On a machine set to UTC+8 this is the Unix time of the moment.
    EXPECT_EQ(UnixTimeText(At(2026, 3, 1, 9, 5, 3, 250)), "1772327103");
    // 2000-02-29 23:59:59 at UTC+8 gives 951839999, which shows the leap day is counted.
    EXPECT_EQ(UnixTimeText(At(2000, 2, 29, 23, 59, 59)), "951839999");  // leap day
}

TEST(UnixTimeTextTest, MillisecondVariantAddsTheMillisecond) {
    EXPECT_EQ(MillisecondTimeText(At(2026, 3, 1, 9, 5, 3, 250)), "1772327103250");
    // The result is seconds times 1000 plus the millisecond, with no padding: 0 s and 7 ms give
    // "7", and 2 s and 0 ms give "2000".
    EXPECT_EQ(MillisecondTimeText(At(1970, 1, 1, 8, 0, 0, 7)), "7");
    EXPECT_EQ(MillisecondTimeText(At(1970, 1, 1, 8, 0, 2, 0)), "2000");
}

TEST(GatewayTimestampTest, TwoDigitFieldsWithLeadingZeros) {
    // Every field below ten gets a leading zero, so 9:05:03 is written 09:05:03.
    EXPECT_EQ(GatewayTimestamp(At(2026, 3, 1, 9, 5, 3)), "2026-03-01 09:05:03");
    EXPECT_EQ(GatewayTimestamp(At(2014, 12, 31, 23, 59, 59)), "2014-12-31 23:59:59");
}

TEST_F(FixedClockTest, TextsWithoutArgumentReadTheCurrentClock) {
    EXPECT_EQ(DateTimeText(), Gbk("2026年3月1日9时5分3秒"));
    EXPECT_EQ(UnixTimeText(), "1772327103");
    // Two calls within the same millisecond give the same text.
    EXPECT_EQ(MillisecondTimeText(), "1772327103250");
    EXPECT_EQ(MillisecondTimeText(), "1772327103250");
}

TEST_F(FixedClockTest, DefaultSavePathIsProgramFolderCsvSecondsCsv) {
    // The override's trailing slash is not doubled. The file name is "csv" plus the fixed clock's
    // UnixTimeText, 1772327103, plus ".csv".
    SetProgramFolder("/srv/tessaloom-home/");
    const std::string path = DefaultSavePath();
    // Cleared at once so an override does not outlive this test even if a check below fails.
    SetProgramFolder("");
    EXPECT_EQ(path, "/srv/tessaloom-home/csv1772327103.csv");
    const SavePathParts parts = SplitSavePath(path);
    // outputFolder keeps its trailing slash. The base name runs to the file name's first dot, and
    // PictureFolder is the folder plus the base name.
    EXPECT_EQ(parts.outputFolder, "/srv/tessaloom-home/");
    EXPECT_EQ(parts.outputBaseName, "csv1772327103");
    EXPECT_EQ(PictureFolder(path), "/srv/tessaloom-home/csv1772327103");
}

TEST(SystemClockTest, ReadingIsAPlausibleLocalTime) {
    // Removes any fixed clock so CurrentClock reads the system time; only ranges are checked
    // because the reading changes.
    SetClockForTesting(nullptr);
    const LocalTime now = CurrentClock().Now();
    EXPECT_GE(now.year, 2020);
    EXPECT_GE(now.month, 1);
    EXPECT_LE(now.month, 12);
    EXPECT_GE(now.millisecond, 0);
    EXPECT_LE(now.millisecond, 999);
}

TEST(PercentEncodeAllTest, EveryByteIsEncoded) {
    EXPECT_EQ(PercentEncodeAll(""), "");
    // Every byte, letters and blanks included, becomes "%" and two upper-case hex digits.
    EXPECT_EQ(PercentEncodeAll("a b"), "%61%20%62");
    EXPECT_EQ(PercentEncodeAll(Gbk("中")), "%D6%D0");  // two bytes in GBK, two groups
    // The explicit length keeps the leading NUL byte in the string.
    EXPECT_EQ(PercentEncodeAll(std::string("\x00\xff/", 3)), "%00%FF%2F");
}

TEST(SplitSavePathTest, FolderAndBaseName) {
    struct Case {
        const char* path;
        const char* folder;
        const char* baseName;
    } cases[] = {
        {"/home/u/out/data.csv", "/home/u/out/", "data"},
        {"/home/u/out/data.v2.csv", "/home/u/out/", "data"},  // up to the first dot
        {"/home/u/out/data", "/home/u/out/", ""},             // no dot: no base name
        {"data.csv", "", "data"},                             // no "/": no folder
        {"/home/u.d/out/data", "/home/u.d/out/", ""},         // dots in folders do not count
        {"/home/u/out/", "/home/u/out/", ""},
        {"", "", ""},
    };
    // The folder is everything up to and including the last "/". The base name is the file name up
    // to its first dot, and empty when it has none.
    for (const Case& c : cases) {
        const SavePathParts parts = SplitSavePath(c.path);
        EXPECT_EQ(parts.outputFolder, c.folder) << c.path;
        EXPECT_EQ(parts.outputBaseName, c.baseName) << c.path;
    }
    EXPECT_EQ(PictureFolder("/out/data.v2.csv"), "/out/data");
}

}  // namespace
}  // namespace tessaloom
