/*
 * Checks that ReplaceEvery returns exactly what ReplaceAll returns for the same text, pattern,
 * replacement and case flag. It does this first on a fixed table of cases and then on twenty
 * thousand random texts built from single bytes and two-byte pieces. Each mismatch prints the text
 * and the pattern.
 */
#include "package/text_replace.h"

#include <gtest/gtest.h>

#include <random>

#include "support/gbk_text.h"

namespace tessaloom {
namespace {

// The fast replacement gives exactly what the character-wise one gives.
TEST(TextReplace, SameAsReplaceAllOnCases) {
    // Both functions get the same four fields, so a case only fixes the inputs. The expected
    // result is whatever ReplaceAll returns.
    struct Case {
        std::string text, from, to;
        bool ignoreCase;
    } cases[] = {
        {"a,b,,c", ",", Gbk("，"), false},
        {"HTTP://x/a.jpg and http://X/a.jpg", "http://x/a.jpg", "L", true},
        {"\x81" "|*|", "|*|", "\"", false},        // the "|" is the second byte of a character
        {"x\x81|*|*|", "|*|", "Q", false},
        {"aaaa", "aa", "b", false},
        {"&amp;amp;", "&amp;", " ", false},
        {Gbk("图图片"), Gbk("图"), "%CD%BC", false},
        {"ABC", "abc", "x", true},                  // letters only: the slow path
        {"", "a", "b", false},
        {"abc", "", "z", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReplaceEvery(c.text, c.from, c.to, c.ignoreCase),
                  ReplaceAll(c.text, c.from, c.to, c.ignoreCase))
            << c.text << " / " << c.from;
    }
}

TEST(TextReplace, SameAsReplaceAllOnRandomGbkText) {
    // A fixed seed makes every round repeat the same way, so a failing text printed by the
    // assertion can be run again.
    std::mt19937 random(12345);
    const std::string alphabet[] = {"a", "A", "|", "*", ",", "\"", ":", "/", "h", "H", "\x81",
                                    "\xB0\xA1", "\xCD\xBC", "\x81|", "\x81*", " "};
    auto pick = [&](int length) {
        std::string text;
        // The pieces include a lone 0x81 and 0x81 followed by '|' or '*', so a pattern can match
        // starting on the second byte of a two-byte piece.
        for (int i = 0; i < length; ++i) text += alphabet[random() % std::size(alphabet)];
        return text;
    };
    for (int round = 0; round < 20000; ++round) {
        const std::string text = pick(static_cast<int>(random() % 40));
        const std::string from = pick(1 + static_cast<int>(random() % 3));
        const bool ignoreCase = random() % 2 == 0;
        // ASSERT stops at the first mismatch instead of repeating it over many rounds.
        ASSERT_EQ(ReplaceEvery(text, from, "<>", ignoreCase),
                  ReplaceAll(text, from, "<>", ignoreCase))
            << "text [" << text << "] from [" << from << "] ignoreCase " << ignoreCase;
    }
}

}  // namespace
}  // namespace tessaloom
