#include "support/gbk_text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace tessaloom {
namespace {

// Two-byte characters used to build boundary cases: 啊 (B0 A1) twice gives the bytes
// "B0 A1 B0 A1", in which "A1 B0" occurs across the boundary; 丂 (81 40) and the pair 81 41
// have an ASCII byte ("@", "A") in second place.
const std::string kAa = "\xB0\xA1";
const std::string kTrailA = "\x81\x41";
const std::string kTrailLowerA = "\x81\x61";

TEST(FindText, MatchesStartOnCharacterBoundariesOnly) {
    struct Case {
        std::string text, what;
        std::size_t from;
        bool ignoreCase;
        std::size_t expected;
    };
    const Case cases[] = {
        {kAa + kAa, "\xA1\xB0", 0, false, kNoMatch},  // straddles two characters
        {kTrailA + "A", "A", 0, false, 2},            // the "A" inside 81 41 is skipped
        {kTrailA + "A", "A", 0, true, 2},
        {"Hello World", "WORLD", 0, true, 6},
        {"Hello World", "WORLD", 0, false, kNoMatch},
        {kTrailLowerA, kTrailA, 0, true, kNoMatch},  // second bytes are not letters
        {kAa + "x", "x", 1, false, 2},               // from inside a character
        {"abcabc", "abc", 1, false, 3},
        {"abc", "", 1, false, 1},
        {"abc", "", 3, false, 3},
        {"abc", "", 4, false, kNoMatch},
        {"abc", "c", 9, false, kNoMatch},
        {"ab", "abc", 0, false, kNoMatch},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FindText(c.text, c.what, c.from, c.ignoreCase), c.expected)
            << "what=" << c.what << " from=" << c.from;
    }
}

TEST(FindText, LastMatchOnBoundary) {
    EXPECT_EQ(FindLastText("a/b/c", "/"), 3u);
    EXPECT_EQ(FindLastText(kTrailA + "A" + kTrailA, "A"), 2u);
    EXPECT_EQ(FindLastText("abc", "x"), kNoMatch);
    EXPECT_EQ(FindLastText("aXbx", "X", true), 3u);
    EXPECT_EQ(FindLastText(kAa + kAa, "\xA1\xB0"), kNoMatch);
}

TEST(InStr, PositionsFromOneAndMinusOneForNone) {
    EXPECT_EQ(InStr("abcabc", "b"), 2);
    EXPECT_EQ(InStr("abcabc", "b", 3), 5);
    EXPECT_EQ(InStr("abcabc", "b", 0), 2);  // below 1 counts as 1
    EXPECT_EQ(InStr("abcabc", "b", -7), 2);
    EXPECT_EQ(InStr("abcabc", "x"), -1);
    EXPECT_EQ(InStr("abc", "c", 4), -1);
    EXPECT_EQ(InStr("abc", "c", 100), -1);
    EXPECT_EQ(InStr("ABC", "b", 1, true), 2);
    EXPECT_EQ(InStr(kAa + "b", "b"), 3);
}

TEST(ReplaceAll, LeftToRightOnBoundaries) {
    struct Case {
        std::string text, from, to;
        bool ignoreCase;
        std::string expected;
    };
    const Case cases[] = {
        {kAa + kAa, "\xA1\xB0", "X", false, kAa + kAa},
        {kTrailA + "A", "A", "b", false, kTrailA + "b"},
        {"aaa", "a", "aa", false, "aaaaaa"},  // the scan goes on after the replacement
        {"aaaa", "aa", "b", false, "bb"},
        {"xAbaB", "ab", "-", true, "x--"},
        {"xAbaB", "ab", "-", false, "xAbaB"},
        {"xabab", "ab", "-", false, "x--"},
        {"abc", "", "z", false, "abc"},
        {"", "a", "b", false, ""},
        {"a,b", ",", Gbk("，"), false, "a" + Gbk("，") + "b"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReplaceAll(c.text, c.from, c.to, c.ignoreCase), c.expected) << c.text;
    }
}

TEST(TrimBlanks, AsciiAndFullWidthBlankOnly) {
    const std::string full = "\xA1\xA1";
    struct Case {
        std::string text, expected;
    };
    const Case cases[] = {
        {"  abc  ", "abc"},
        {full + " a b " + full + full, "a b"},
        {"\tabc\r\n", "\tabc\r\n"},  // tabs and line ends stay
        {"   ", ""},
        {full + full, ""},
        {"", ""},
        {"x\xC1\xA1\xA1", "x\xC1\xA1\xA1"},  // "A1 A1" across C1 A1 + lone A1
        {full + "\xA1", "\xA1"},
        {kAa + full, kAa},
        {Gbk("　中文　"), Gbk("中文")},
    };
    for (const Case& c : cases) EXPECT_EQ(TrimBlanks(c.text), c.expected);
}

TEST(AsciiCase, LeavesTwoByteCharactersAlone) {
    EXPECT_EQ(AsciiLower("AbC" + kTrailA), "abc" + kTrailA);
    EXPECT_EQ(AsciiUpper("aBc" + kTrailLowerA), "ABC" + kTrailLowerA);
}

TEST(Conversion, RoundTripOfValidText) {
    const std::string utf8 = "中文abc，€";
    const std::string gbk = Utf8ToGbk(utf8);
    EXPECT_EQ(gbk,
              "\xD6\xD0\xCE\xC4"
              "abc"
              "\xA3\xAC"
              "\x80");
    EXPECT_EQ(GbkToUtf8(gbk), utf8);
    EXPECT_EQ(Gbk(""), "");
}

TEST(Conversion, BadSequencesGiveOneMarkAndNothingAfterIsLost) {
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        std::string input, expected;
    };
    const Case toGbk[] = {
        {"a\xFF"
         "b",
         "a?b"},
        {"a\xF0\x9F\x98\x80"
         "b",
         "a?b"},               // emoji: well-formed, unmapped, one mark
        {"\xE4\xB8x", "??x"},  // truncated sequence before an ASCII byte
        {"x\xE4\xB8", "x??"},  // truncated at the end
        {"\xC0\xAF", "??"},    // overlong form
    };
    for (const Case& c : toGbk) EXPECT_EQ(Utf8ToGbk(c.input), c.expected);

    const Case toUtf8[] = {
        {"\x81\x20x", fffd + " x"},  // lead byte before a blank
        {"ab\xB0", "ab" + fffd},     // lone lead byte at the end
        {"\xAA\xA1z", fffd + "z"},   // unmapped pair: one mark for both bytes
        {"\xA1\x40z", fffd + "@z"},  // unmapped pair with an ASCII second byte
        {"\xFF"
         "a",
         fffd + "a"},
    };
    for (const Case& c : toUtf8) EXPECT_EQ(GbkToUtf8(c.input), c.expected);
}

// The search skips to candidates found by a byte search; these are the plain definitions it
// must agree with: try every character boundary from the left.
std::size_t CharLengthAt(std::string_view text, std::size_t at) {
    return IsGbkLeadByte(text[at]) && at + 1 < text.size() && IsGbkTrailByte(text[at + 1]) ? 2 : 1;
}

bool SameAt(std::string_view text, std::size_t at, std::string_view what, bool ignoreCase) {
    if (at + what.size() > text.size()) return false;
    for (std::size_t i = 0; i < what.size(); ++i) {
        const unsigned char w = what[i];
        const unsigned char t = text[at + i];
        if (IsGbkLeadByte(w) && i + 1 < what.size() && IsGbkTrailByte(what[i + 1])) {
            if (t != w || text[at + i + 1] != what[i + 1]) return false;
            ++i;
            continue;
        }
        auto fold = [&](unsigned char c) {
            return ignoreCase && c >= 'A' && c <= 'Z' ? c + 32 : c;
        };
        if (fold(t) != fold(w)) return false;
    }
    return true;
}

std::string PlainReplaceAll(std::string_view text, std::string_view from, std::string_view to,
                            bool ignoreCase) {
    if (from.empty()) return std::string(text);
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        if (SameAt(text, at, from, ignoreCase)) {
            out += to;
            at += from.size();
        } else {
            const std::size_t length = CharLengthAt(text, at);
            out += text.substr(at, length);
            at += length;
        }
    }
    return out;
}

std::size_t PlainFind(std::string_view text, std::string_view what, std::size_t from,
                      bool ignoreCase) {
    std::size_t at = 0;
    while (at < from && at < text.size()) at += CharLengthAt(text, at);
    for (; at < text.size(); at += CharLengthAt(text, at)) {
        if (SameAt(text, at, what, ignoreCase)) return at;
    }
    return kNoMatch;
}

TEST(Search, AgreesWithTheCharacterWalkOnRandomGbkText) {
    std::mt19937 random(12345);
    const std::string alphabet[] = {"a",
                                    "A",
                                    "|",
                                    "*",
                                    ",",
                                    "\"",
                                    ":",
                                    "/",
                                    "h",
                                    "H",
                                    "\x81",
                                    "\xB0\xA1",
                                    "\xCD\xBC",
                                    "\x81|",
                                    "\x81*",
                                    " ",
                                    "\xB0"
                                    "A"};
    auto pick = [&](int length) {
        std::string text;
        for (int i = 0; i < length; ++i) text += alphabet[random() % std::size(alphabet)];
        return text;
    };
    for (int round = 0; round < 20000; ++round) {
        const std::string text = pick(static_cast<int>(random() % 40));
        const std::string what = pick(1 + static_cast<int>(random() % 3));
        const bool ignoreCase = random() % 2 == 0;
        const std::size_t from = text.empty() ? 0 : random() % text.size();
        ASSERT_EQ(ReplaceAll(text, what, "<>", ignoreCase),
                  PlainReplaceAll(text, what, "<>", ignoreCase))
            << "text [" << text << "] what [" << what << "] ignoreCase " << ignoreCase;
        ASSERT_EQ(FindText(text, what, from, ignoreCase), PlainFind(text, what, from, ignoreCase))
            << "text [" << text << "] what [" << what << "] from " << from;
    }
}

TEST(Search, ReplaceInPlaceTellsWhetherAnythingMatched) {
    std::string text = "a,b,,c";
    EXPECT_TRUE(ReplaceAllInPlace(text, ",", Gbk("，")));
    EXPECT_EQ(text, Gbk("a，b，，c"));
    EXPECT_FALSE(ReplaceAllInPlace(text, ",", "x"));
    EXPECT_FALSE(ReplaceAllInPlace(text, "", "x"));
}

TEST(Conversion, MixedTextRoundTripsWhateverItsRuns) {
    // ASCII runs are copied and the runs between them converted: a second byte in the ASCII
    // range must stay with its lead byte.
    std::mt19937 random(7);
    const std::string pieces[] = {"a",       "<p>",      " ",        "\r\n",
                                  Gbk("图"), Gbk("片"),  "\x81\x40", "\xB0\xA1",
                                  Gbk("，"), "\x81\x7E", "z"};
    for (int round = 0; round < 2000; ++round) {
        std::string gbk;
        const int length = static_cast<int>(random() % 30);
        for (int i = 0; i < length; ++i) gbk += pieces[random() % std::size(pieces)];
        ASSERT_EQ(Utf8ToGbk(GbkToUtf8(gbk)), gbk) << gbk;
    }
}

TEST(SafeGbkText, RemovesNulAndMarksWhatIsNoGbk) {
    struct Case {
        std::string input, expected;
    } cases[] = {
        {"plain text", "plain text"},
        {std::string("a\0b\0", 4), "ab"},
        {Gbk("中文，标题"), Gbk("中文，标题")},
        {"\xD6\xD0\xFF"
         "x",
         "\xD6\xD0?x"},                             // 0xFF is never part of a character
        {"x\xD6", "x?"},                            // a lead byte cut off at the end
        {"\xD6\x30", "?0"},                         // a lead byte before an ASCII byte
        {"\xAA\xA1z", "?z"},                        // an unmapped pair: one mark
        {"\x80", "?"},                              // code page 936's euro sign
        {"\x81\x80", "\x81\x80"},                   // 0x80 as a second byte is a character
        {kTrailA + std::string("\0", 1), kTrailA},  // a pair with an ASCII second byte
        {std::string("\xD6\0\xD0", 3), "??"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SafeGbkText(c.input), c.expected) << c.input;
    }
}

TEST(SafeGbkText, AnyBytesComeOutStrictlyDecodable) {
    // What strict GBK decoders accept: every byte below 0x80 but NUL, and the pairs that the
    // conversion maps; the result must decode whole and stay as it is when cleaned again.
    std::mt19937 random(2026);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 2000; ++round) {
        std::string bytes(static_cast<std::size_t>(byte(random) % 40), '\0');
        for (char& c : bytes) c = static_cast<char>(byte(random));
        const std::string safe = SafeGbkText(bytes);
        EXPECT_EQ(safe.find('\0'), std::string::npos);
        EXPECT_EQ(GbkToUtf8(safe).find("\xEF\xBF\xBD"), std::string::npos) << bytes;
        for (std::size_t at = 0; at < safe.size();) {
            const unsigned char c = static_cast<unsigned char>(safe[at]);
            ASSERT_NE(c, 0x80) << bytes;
            at += (IsGbkLeadByte(c) && at + 1 < safe.size()) ? 2 : 1;
        }
        EXPECT_EQ(SafeGbkText(safe), safe);
    }
}

TEST(CutOnCharacter, NeverSplitsAPair) {
    const std::string text = "ab" + kAa + kAa + "c";  // a b 啊 啊 c
    EXPECT_EQ(CutOnCharacter(text, 0), "");
    EXPECT_EQ(CutOnCharacter(text, 3), "ab");
    EXPECT_EQ(CutOnCharacter(text, 4), "ab" + kAa);
    EXPECT_EQ(CutOnCharacter(text, 5), "ab" + kAa);
    EXPECT_EQ(CutOnCharacter(text, 7), text);
    EXPECT_EQ(CutOnCharacter(text, 100), text);
}

}  // namespace
}  // namespace tessaloom
