/*
 * Pins down three things: how ReadNumber takes a leading number out of free text, how FormatNumber
 * writes one back, and how RoundDecimalText rounds written decimals. ReadNumber skips ASCII and
 * full-width blanks but not tabs. It accepts full-width digits, signs, point and exponent letters
 * mixed with ASCII ones, and stops at the first character that cannot extend the number. It gives
 * 0 when no number starts the text or the value is out of range. FormatNumber writes as "%.13g"
 * does, except that infinity and NaN become "0". The price cases chain both functions, and one
 * test checks that neither depends on LC_NUMERIC.
 */
#include "support/number_text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <limits>
#include <string>

#include "support/gbk_text.h"

namespace tessaloom {
namespace {

TEST(ReadNumber, LenientReading) {
    struct Case {
        std::string text;
        double expected;
    };
    const Case cases[] = {
        {"99.00", 99.0},
        {"  12.5abc", 12.5},
        {"-3", -3.0},
        {"+4.", 4.0},
        {".5", 0.5},
        {"1e3", 1000.0},
        {"1E-2", 0.01},
        {"2e", 2.0},  // an exponent without digits is not read
        {"2e+", 2.0},
        {"7.5.3", 7.5},
        {"", 0.0},
        {"abc", 0.0},
        {".", 0.0},
        {"-", 0.0},
        {"- 5", 0.0},
        {"\t5", 0.0},    // only blanks are skipped
        {"1e400", 0.0},  // out of range: no usable number
        {"1e-400", 0.0},
        {Gbk("１２０"), 120.0},
        {Gbk("－１２．５"), -12.5},
        {Gbk("＋３"), 3.0},
        {Gbk("１ｅ２"), 100.0},
        {Gbk("２Ｅ１"), 20.0},
        {Gbk("　　８"), 8.0},  // the full-width blank counts as a blank
        {Gbk(" 　 9元"), 9.0},
        {Gbk("1２3"), 123.0},
        {Gbk("元5"), 0.0},
    };
    for (const Case& c : cases) {
        // The input is shown converted to UTF-8 so that full-width cases are readable in the
        // failure message.
        EXPECT_DOUBLE_EQ(ReadNumber(c.text), c.expected) << GbkToUtf8(c.text);
    }
}

TEST(FormatNumber, PercentPoint13g) {
    struct Case {
        double value;
        std::string expected;
    };
    const Case cases[] = {
        {99.0, "99"},
        {118.8, "118.8"},
        {0.0, "0"},
        {1.5e20, "1.5e+20"},
        {1e-5, "1e-05"},
        {123456789012345.0, "1.234567890123e+14"},
        {1.0 / 3.0, "0.3333333333333"},
        {-2.25, "-2.25"},
        {std::numeric_limits<double>::infinity(), "0"},
        {std::numeric_limits<double>::quiet_NaN(), "0"},
    };
    // Thirteen significant digits are kept: 123456789012345 has fifteen, so it switches to
    // 1.234567890123e+14, and 1/3 is cut to 0.3333333333333.
    for (const Case& c : cases) EXPECT_EQ(FormatNumber(c.value), c.expected);
}

// The price rule: price × percentage ÷ 100, written with "%.13g".
TEST(FormatNumber, PriceAdjustmentExamples) {
    struct Case {
        std::string price, percent, expected;
    };
    const Case cases[] = {
        {"99.00", "120", "118.8"},
        {"33.33", "110", "36.663"},
        {"0.1", "300", "0.3"},
        {"99.00", "100", "99"},
        {"10", "", "0"},
        {"", "120", "0"},
        {"99.00", Gbk("１２０"), "118.8"},
    };
    for (const Case& c : cases) {
        // Worked case: 99.00 × 120 is 11880, and ÷ 100 gives 118.8. An empty string reads as 0, so
        // either side empty gives "0". Any binary error beyond the thirteenth digit is dropped, so
        // 0.1 × 300 ÷ 100 is written as 0.3.
        EXPECT_EQ(FormatNumber(ReadNumber(c.price) * ReadNumber(c.percent) / 100), c.expected);
    }
}

TEST(FormatNumber, IndependentOfTheLocale) {
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // Passing nullptr only queries the locale. The name is copied because a later setlocale call
    // may overwrite the returned buffer.
    const std::string saved = old != nullptr ? old : "C";
    // A locale with a decimal comma, when the machine has one.
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) {
        // When setlocale fails it changes nothing, so skipping here needs no restore.
        GTEST_SKIP() << "no de_DE locale here";
    }
    EXPECT_EQ(FormatNumber(118.8), "118.8");
    EXPECT_DOUBLE_EQ(ReadNumber("1.5"), 1.5);
    // EXPECT failures do not leave the test, so the old numeric locale is restored even after a
    // mismatch.
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(RoundDecimalText, HalfAwayFromZeroOnTheDigits) {
    struct Case {
        const char* written;
        int places;
        const char* expected;
    } cases[] = {
        {"1.005", 2, "1.01"},   {"1.004", 2, "1"},     {"1.5", 0, "2"},
        {"0.5", 0, "1"},        {"0.4", 0, "0"},       {"99.995", 2, "100"},
        {"999.96", 1, "1000"},  {"12", 2, "12"},       {"12.3", 2, "12.3"},
        {"-2.675", 2, "-2.68"}, {"-0.004", 2, "0"},    {"0.0449", 3, "0.045"},
        {"1e+20", 2, "1e+20"},  {"1e-07", 2, "1e-07"}, {"118.8", -1, "118.8"},
        {"36.663", 2, "36.66"}, {"36.663", 0, "37"},   {"0.09999", 4, "0.1"},
    };
    // Rounding works on the written digits, not on a double. So "1.005" gives 1.01, and "-2.675"
    // gives -2.68 away from zero. "-0.004" gives 0 with no sign, and carries ripple through
    // (99.995 gives 100). Trailing zeros drop, exponent forms come back unchanged, and negative
    // places return the text as written.
    for (const Case& c : cases) {
        EXPECT_EQ(RoundDecimalText(c.written, c.places), c.expected)
            << c.written << " to " << c.places;
    }
}

}  // namespace
}  // namespace tessaloom
