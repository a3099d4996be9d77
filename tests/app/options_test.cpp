/*
 * Checks how options.ini becomes the settings page and the program options, and how it is written
 * back. LoadOptions reads the DL_PIC, PR_INFO, REPLACE and SAVE sections from the given path into
 * a SettingsPage and a ProgramOptions. SaveOptions writes the page back key by key and sets the
 * program options from it. The tests read the written file back through ReadIniString. Each
 * OptionsTest case gets its own temporary folder, so the options file starts absent and WriteFile
 * puts exact bytes in place before a load. The number-box tests cover what each price and stock
 * box accepts and which boxes count for a run.
 */
#include "app/options.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/ini_file.h"
#include "app/program_folder.h"
#include "common/temp_folder.h"
#include "support/file_io.h"
#include "support/gbk_text.h"

namespace tessaloom {
namespace {

// These are the stored texts for checked and unchecked. Only kTrue's exact bytes read as true, as
// the picture box cases show, so "true" or an empty value leave a box unchecked.
const std::string kTrue = Gbk("真");
const std::string kFalse = Gbk("假");

class OptionsTest : public ::testing::Test {
protected:
    // The path has the same shape OptionsFilePath gives below a program folder, but it lies inside
    // the test's own folder, so no real settings are touched.
    std::string OptionsPath() const { return folder_.File("options/options.ini"); }

    // Creates the options folder first because the ofstream does not create folders; binary mode
    // keeps each CR LF pair exactly as written, and every call replaces the whole file.
    void WriteFile(const std::string& text) {
        std::filesystem::create_directories(folder_.File("options"));
        std::ofstream out(OptionsPath(), std::ios::binary);
        out << text;
    }
    // Goes through the same INI reader the program uses, so a missing file or a missing key comes
    // back as an empty string.
    std::string Read(const char* section, const char* key) const {
        return ReadIniString(OptionsPath(), section, key);
    }

    // Fresh for each test and removed with everything in it afterwards, so each case starts with
    // no options folder at all.
    testsupport::TempFolder folder_;
};

TEST(OptionsPathTest, BelowTheProgramFolder) {
    SetProgramFolder("/srv/tessaloom");
    // The options file sits in an "options" folder directly below the program folder, and the
    // trailing slash-free folder is joined with a single "/".
    EXPECT_EQ(OptionsFilePath(), "/srv/tessaloom/options/options.ini");
    // Clears the override so later tests fall back to the environment again.
    SetProgramFolder("");
}

// The index into kFailurePolicyTexts is the drop-down index, one less than the stored fall value:
// fall=1 selects index 0, as FailurePolicyAndLayoutFromTheFile shows.
TEST(FailurePolicyTextsTest, TheDropDownEntriesInOrder) {
    EXPECT_EQ(kFailurePolicyTexts[0], Gbk("保持不变"));
    EXPECT_EQ(kFailurePolicyTexts[1], Gbk("删除图片"));
    EXPECT_EQ(kFailurePolicyTexts[2], Gbk("重新下载 仍失败删除"));
}

TEST_F(OptionsTest, FirstStartWithoutAFile) {
    SettingsPage page;  // as the form creates it
    ProgramOptions options;
    // The options start away from what a load would set, so the test shows which fields
    // LoadOptions fills when no file exists: the policy is set, while pictureMode stays None.
    options.pictureMode = PictureMode::None;
    options.pictureFailurePolicy = PictureFailurePolicy::Unset;
    LoadOptions(OptionsPath(), page, options);

    EXPECT_FALSE(page.downloadDescriptionPictures.checked);
    EXPECT_FALSE(page.taobaoSpaceOnly.checked);
    EXPECT_FALSE(page.taobaoSpaceOnly.enabled);
    EXPECT_FALSE(page.adjustPrice.checked);
    EXPECT_FALSE(page.unifyStock.checked);
    // Without a file the fall key reads empty, and an empty value picks index 2, the same entry as
    // fall=3.
    EXPECT_EQ(page.failurePolicyIndex, 2);
    EXPECT_EQ(options.pictureFailurePolicy, PictureFailurePolicy::RetryThenDelete);
    // The form's "100", "0", "100" stay: a fresh program folder changes no price or stock.
    EXPECT_EQ(page.pricePercent, "100");
    EXPECT_EQ(page.priceDecimals, "0");
    EXPECT_EQ(page.stockValue, "100");
    // Passing false counts every box, so the form's values must pass all three number checks.
    EXPECT_FALSE(FirstInvalidNumberBox(page, false).has_value());
    for (const std::string& text : page.replaceFrom) EXPECT_EQ(text, "");
    for (const std::string& text : page.replaceTo) EXPECT_EQ(text, "");
    // With no SAVE/type key the layout falls back to Version5 on both the page and the options.
    EXPECT_EQ(page.selectedLayout, PackageLayout::Version5);
    EXPECT_EQ(options.packageLayout, PackageLayout::Version5);
    EXPECT_EQ(options.pictureMode, PictureMode::None);
    // Loading never creates the folder.
    EXPECT_FALSE(std::filesystem::exists(folder_.File("options")));
}

TEST_F(OptionsTest, PictureBoxesModeAndEnabledState) {
    struct Case {
        std::string download;
        std::string taobaoOnly;
        bool downloadChecked;
        bool taobaoChecked;
        bool taobaoEnabled;
        PictureMode pictureMode;
    } cases[] = {
        // checked but disabled, still picture space only
        {kFalse, kTrue, false, true, false, PictureMode::PictureSpaceOnly},
        {kTrue, kTrue, true, true, true, PictureMode::PictureSpaceOnly},
        {kTrue, kFalse, true, false, true, PictureMode::AllDescriptionPictures},
        {kTrue, "", true, false, true, PictureMode::AllDescriptionPictures},
        // only "真" means true
        {"true", kTrue, false, true, false, PictureMode::PictureSpaceOnly},
        {"", "", false, false, false, PictureMode::None},
    };
    // Each case rewrites the whole file and uses a fresh page and fresh options, so the results
    // come only from that case's two keys.
    for (const Case& c : cases) {
        WriteFile("[DL_PIC]\r\ndownload=" + c.download + "\r\ntaobao_only=" + c.taobaoOnly +
                  "\r\n");
        SettingsPage page;
        ProgramOptions options;
        LoadOptions(OptionsPath(), page, options);
        EXPECT_EQ(page.downloadDescriptionPictures.checked, c.downloadChecked);
        EXPECT_EQ(page.taobaoSpaceOnly.checked, c.taobaoChecked);
        // The second box is enabled only when download reads as kTrue, but its checked state loads
        // either way, and pictureMode follows the checked states alone: taobao_only true gives
        // PictureSpaceOnly even with download off.
        EXPECT_EQ(page.taobaoSpaceOnly.enabled, c.taobaoEnabled);
        EXPECT_EQ(options.pictureMode, c.pictureMode);
    }
}

TEST_F(OptionsTest, FailurePolicyAndLayoutFromTheFile) {
    struct Case {
        const char* fall;
        int index;                    // the page starts with -1
        PictureFailurePolicy policy;  // the program options start unset
    } fallCases[] = {
        {"", 2, PictureFailurePolicy::RetryThenDelete},
        {"1", 0, PictureFailurePolicy::Keep},
        {"2", 1, PictureFailurePolicy::Delete},
        {"3", 2, PictureFailurePolicy::RetryThenDelete},
        // an unknown value leaves the drop-down and the policy alone
        {"7", -1, PictureFailurePolicy::Unset},
        {"1 ", 0, PictureFailurePolicy::Keep},  // the profile functions trim blanks
        {"01", -1, PictureFailurePolicy::Unset},
    };
    // Stored fall values 1, 2 and 3 map to indexes 0, 1 and 2 and their policies; an empty value
    // takes the same path as 3, and any other text changes neither field.
    for (const Case& c : fallCases) {
        WriteFile(std::string("[DL_PIC]\r\nfall=") + c.fall + "\r\n");
        SettingsPage page;
        ProgramOptions options;
        LoadOptions(OptionsPath(), page, options);
        EXPECT_EQ(page.failurePolicyIndex, c.index) << c.fall;
        EXPECT_EQ(options.pictureFailurePolicy, c.policy) << c.fall;
    }
    struct LayoutCase {
        const char* type;
        PackageLayout layout;
    } layoutCases[] = {{"4", PackageLayout::Version4},
                       {"5", PackageLayout::Version5},
                       {"4.X", PackageLayout::Version5},
                       {"", PackageLayout::Version5},
                       {"3", PackageLayout::Version5}};
    // Only the exact text "4" selects Version4; every other value, "4.X", "3" and an empty one
    // included, gives Version5 on both the page and the options.
    for (const LayoutCase& c : layoutCases) {
        WriteFile(std::string("[SAVE]\r\ntype=") + c.type + "\r\n");
        SettingsPage page;
        ProgramOptions options;
        LoadOptions(OptionsPath(), page, options);
        EXPECT_EQ(options.packageLayout, c.layout) << c.type;
        EXPECT_EQ(page.selectedLayout, c.layout) << c.type;
    }
}

// A missing number key keeps the form's value; a stored text, even an empty one, is taken as
// it is (the window refuses to save it, a run refuses to use it).
TEST_F(OptionsTest, NumberKeysMissingOrStored) {
    struct Case {
        std::string file;
        const char* percent;
        const char* decimals;
        const char* stock;
    } cases[] = {
        {"[PR_INFO]\r\np_type=" + kTrue + "\r\n", "100", "0", "100"},
        {"[PR_INFO]\r\nprice=120\r\n", "120", "0", "100"},
        {"[PR_INFO]\r\nprice=\r\nprice_num=\r\nnum=\r\n", "", "", ""},
        {"[PR_INFO]\r\nprice=abc\r\nnum=7\r\n", "abc", "0", "7"},
        {"[DL_PIC]\r\nprice=120\r\n", "100", "0", "100"},  // another section's key
    };
    for (const Case& c : cases) {
        WriteFile(c.file);
        SettingsPage page;
        // The boxes start with a marker text. A missing key still ends as "100", "0" or "100"
        // rather than the marker, and a present key, even an empty one, replaces it with its
        // stored text.
        page.pricePercent = page.priceDecimals = page.stockValue = "left over";
        ProgramOptions options;
        LoadOptions(OptionsPath(), page, options);
        EXPECT_EQ(page.pricePercent, c.percent) << c.file;
        EXPECT_EQ(page.priceDecimals, c.decimals) << c.file;
        EXPECT_EQ(page.stockValue, c.stock) << c.file;
    }
}

TEST(NumberBoxTest, WhatEachBoxTakes) {
    struct Case {
        NumberBox box;
        const char* text;
        bool number;
    } cases[] = {
        {NumberBox::PricePercent, "100", true},
        {NumberBox::PricePercent, " 99.5 ", true},
        {NumberBox::PricePercent, ".5", true},
        {NumberBox::PricePercent, "80.", true},
        {NumberBox::PricePercent, "", false},
        {NumberBox::PricePercent, "   ", false},
        {NumberBox::PricePercent, "0", false},  // every item free
        {NumberBox::PricePercent, "0.0", false},
        {NumberBox::PricePercent, "-10", false},
        {NumberBox::PricePercent, "abc", false},
        {NumberBox::PricePercent, "12abc", false},
        {NumberBox::PricePercent, "1.2.3", false},
        {NumberBox::PricePercent, ".", false},
        {NumberBox::PricePercent, "1e3", false},
        {NumberBox::PricePercent, "1234567890123456", false},
        {NumberBox::PriceDecimals, "0", true},
        {NumberBox::PriceDecimals, "2", true},
        {NumberBox::PriceDecimals, "12", true},
        {NumberBox::PriceDecimals, "", false},
        {NumberBox::PriceDecimals, "123", false},
        {NumberBox::PriceDecimals, "1.5", false},
        {NumberBox::PriceDecimals, "-1", false},
        {NumberBox::StockValue, "0", true},
        {NumberBox::StockValue, "100", true},
        {NumberBox::StockValue, "", false},
        {NumberBox::StockValue, "ten", false},
        {NumberBox::StockValue, "2.5", false},
        {NumberBox::StockValue, "1234567890", false},
    };
    // PricePercent takes a positive decimal with at most one dot and optional blanks around it;
    // zero, a sign, an exponent and a 16-digit text are refused. PriceDecimals accepts two digits
    // but not three. StockValue accepts whole numbers but refuses a ten-digit one.
    for (const Case& c : cases) {
        EXPECT_EQ(NumberBoxHoldsNumber(c.box, c.text), c.number)
            << NumberBoxKey(c.box) << " '" << c.text << "'";
    }
    // Full-width blanks around a number are blanks.
    EXPECT_TRUE(NumberBoxHoldsNumber(NumberBox::StockValue,
                                     "\xA1\xA1"
                                     "5"));
}

TEST(NumberBoxTest, OnlyTheBoxesInUseCountForARun) {
    SettingsPage page;
    page.pricePercent = "";
    page.stockValue = "x";
    // With false every box is checked and the price box is reported first; with true only boxes
    // whose check box is ticked count, so nothing fails until unifyStock is checked.
    EXPECT_EQ(FirstInvalidNumberBox(page, false), NumberBox::PricePercent);
    EXPECT_FALSE(FirstInvalidNumberBox(page, true).has_value());
    page.unifyStock.checked = true;
    EXPECT_EQ(FirstInvalidNumberBox(page, true), NumberBox::StockValue);
    page.adjustPrice.checked = true;
    // With both check boxes ticked, the failing price box is reported before the failing stock
    // box, so price boxes are checked first.
    EXPECT_EQ(FirstInvalidNumberBox(page, true), NumberBox::PricePercent);
    page.pricePercent = "90";
    page.priceDecimals = "";
    // PricePercent now passes, so the next price box, PriceDecimals, is the first invalid one.
    EXPECT_EQ(FirstInvalidNumberBox(page, true), NumberBox::PriceDecimals);
    // NumberBoxText hands back the box's raw text, even when it is not a number.
    EXPECT_EQ(NumberBoxText(page, NumberBox::StockValue), "x");
}

// Each value here differs from the defaults, so a save and load round trip shows every key.
// failurePolicyIndex 1 should be stored as fall=2 and Version4 as type=4.
SettingsPage FilledPage() {
    SettingsPage page;
    page.downloadDescriptionPictures.checked = true;
    page.taobaoSpaceOnly.checked = false;
    page.failurePolicyIndex = 1;
    page.adjustPrice.checked = true;
    page.pricePercent = "120";
    page.priceDecimals = "2";
    page.unifyStock.checked = false;
    page.stockValue = "50";
    page.replaceFrom = {"QQ", "A", Gbk("手机")};
    page.replaceTo = {"", "B", Gbk("电话")};
    page.selectedLayout = PackageLayout::Version4;
    return page;
}

TEST_F(OptionsTest, SaveWritesEveryKeyAndLoadsBack) {
    const SettingsPage saved = FilledPage();
    ProgramOptions options;
    // The save both writes the file and sets the options from the page. Index 1 gives Delete, and
    // the ticked download box with the second box unticked gives AllDescriptionPictures.
    EXPECT_EQ(SaveOptions(OptionsPath(), saved, options), SaveOptionsResult::Saved);
    EXPECT_EQ(options.pictureMode, PictureMode::AllDescriptionPictures);
    EXPECT_EQ(options.pictureFailurePolicy, PictureFailurePolicy::Delete);
    EXPECT_EQ(options.packageLayout, PackageLayout::Version4);

    EXPECT_EQ(Read("DL_PIC", "download"), kTrue);
    EXPECT_EQ(Read("DL_PIC", "taobao_only"), kFalse);
    EXPECT_EQ(Read("DL_PIC", "fall"), "2");
    // p_type mirrors adjustPrice and n_type mirrors unifyStock, stored as the kTrue and kFalse
    // texts.
    EXPECT_EQ(Read("PR_INFO", "p_type"), kTrue);
    EXPECT_EQ(Read("PR_INFO", "n_type"), kFalse);
    EXPECT_EQ(Read("PR_INFO", "price"), "120");
    EXPECT_EQ(Read("PR_INFO", "price_num"), "2");
    EXPECT_EQ(Read("PR_INFO", "num"), "50");
    // The second pair's target goes to "to3", the third's to "to2".
    EXPECT_EQ(Read("REPLACE", "2"), "A");
    EXPECT_EQ(Read("REPLACE", "to3"), "B");
    EXPECT_EQ(Read("REPLACE", "3"), Gbk("手机"));
    EXPECT_EQ(Read("REPLACE", "to2"), Gbk("电话"));
    EXPECT_EQ(Read("SAVE", "type"), "4");

    // Loading into a fresh page shows that the crossed REPLACE target keys are read back with the
    // same crossing, so each pair returns to its own index, and the empty first target round trips
    // too.
    SettingsPage loaded;
    ProgramOptions reloaded;
    LoadOptions(OptionsPath(), loaded, reloaded);
    EXPECT_EQ(loaded.replaceFrom, saved.replaceFrom);
    EXPECT_EQ(loaded.replaceTo, saved.replaceTo);
    EXPECT_EQ(loaded.pricePercent, "120");
    EXPECT_EQ(loaded.priceDecimals, "2");
    EXPECT_EQ(loaded.stockValue, "50");
    EXPECT_EQ(loaded.failurePolicyIndex, 1);
    EXPECT_TRUE(loaded.adjustPrice.checked);
    EXPECT_EQ(loaded.selectedLayout, PackageLayout::Version4);
    EXPECT_EQ(reloaded.pictureMode, PictureMode::AllDescriptionPictures);
    EXPECT_EQ(reloaded.pictureFailurePolicy, PictureFailurePolicy::Delete);
    EXPECT_EQ(reloaded.packageLayout, PackageLayout::Version4);
}

TEST_F(OptionsTest, SaveRecomputesPictureModeAndLeavesEnabledStateAlone) {
    SettingsPage page = FilledPage();
    page.downloadDescriptionPictures.checked = false;
    // The second box is checked but disabled. The save takes its checked state for the picture
    // mode and leaves its enabled flag as it was.
    page.taobaoSpaceOnly = {true, false};
    page.selectedLayout = PackageLayout::Version5;
    ProgramOptions options;
    EXPECT_EQ(SaveOptions(OptionsPath(), page, options), SaveOptionsResult::Saved);
    EXPECT_EQ(options.pictureMode, PictureMode::PictureSpaceOnly);
    EXPECT_EQ(options.packageLayout, PackageLayout::Version5);
    EXPECT_EQ(Read("SAVE", "type"), "5");
    EXPECT_FALSE(page.taobaoSpaceOnly.enabled);
}

TEST_F(OptionsTest, SaveWithoutFailurePolicyStopsAfterTheCheckBoxes) {
    SettingsPage page = FilledPage();
    // -1 means no drop-down entry is chosen. SaveOptions then writes only the check-box keys, sets
    // pictureMode, and returns NoFailurePolicy before fall, the number boxes, REPLACE or SAVE are
    // written.
    page.failurePolicyIndex = -1;
    ProgramOptions options;
    options.pictureFailurePolicy = PictureFailurePolicy::Unset;
    EXPECT_EQ(SaveOptions(OptionsPath(), page, options), SaveOptionsResult::NoFailurePolicy);
    EXPECT_EQ(options.pictureMode,
              PictureMode::AllDescriptionPictures);  // recomputed by the first step
    EXPECT_EQ(options.pictureFailurePolicy, PictureFailurePolicy::Unset);
    // The layout stays Version5 although the page selects Version4, because the save stopped
    // before the layout was applied.
    EXPECT_EQ(options.packageLayout, PackageLayout::Version5);
    EXPECT_EQ(Read("DL_PIC", "download"), kTrue);
    EXPECT_EQ(Read("DL_PIC", "taobao_only"), kFalse);
    EXPECT_EQ(Read("PR_INFO", "p_type"), kTrue);
    EXPECT_EQ(Read("PR_INFO", "n_type"), kFalse);
    EXPECT_EQ(Read("DL_PIC", "fall"), "");
    EXPECT_EQ(Read("PR_INFO", "price"), "");
    EXPECT_EQ(Read("REPLACE", "2"), "");
    EXPECT_EQ(Read("SAVE", "type"), "");
}

TEST_F(OptionsTest, SaveCreatesTheOptionsFolderAndKeepsTheRestOfTheFile) {
    ProgramOptions options;
    ASSERT_FALSE(std::filesystem::exists(folder_.File("options")));
    // Unlike a load, the first save must create the options folder itself.
    EXPECT_EQ(SaveOptions(OptionsPath(), FilledPage(), options), SaveOptionsResult::Saved);
    EXPECT_EQ(Read("SAVE", "type"), "4");

    // A user comment and an unknown section are put in place, so the second save can be seen to
    // replace only the lines of its own keys.
    WriteFile("; notes of the user\r\n[DL_PIC]\r\ndownload=" + kFalse +
              "\r\n[EXTRA]\r\nkeep=me\r\n");
    EXPECT_EQ(SaveOptions(OptionsPath(), FilledPage(), options), SaveOptionsResult::Saved);
    std::string text;
    ASSERT_TRUE(ReadWholeFile(OptionsPath(), text));
    // rfind from position 0 checks that the file still starts with the comment followed by the
    // rewritten download line, so the comment and the key order survive.
    EXPECT_EQ(text.rfind("; notes of the user\r\n[DL_PIC]\r\ndownload=" + kTrue + "\r\n", 0), 0u);
    EXPECT_NE(text.find("[EXTRA]\r\nkeep=me\r\n"), std::string::npos);
    // Only options.ini is in the folder: no temporary file is left behind.
    int entries = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator(folder_.File("options"))) {
        ++entries;
    }
    EXPECT_EQ(entries, 1);
}

TEST_F(OptionsTest, FailedWriteIsReported) {
    // "options" is a file, so neither the folder nor options.ini can be made.
    {
        std::ofstream out(folder_.File("options"), std::ios::binary);
        out << "in the way";
    }
    ProgramOptions options;
    options.packageLayout = PackageLayout::Version5;
    // The failed save leaves the layout at Version5 rather than taking the page's Version4.
    EXPECT_EQ(SaveOptions(OptionsPath(), FilledPage(), options), SaveOptionsResult::WriteFailed);
    EXPECT_EQ(options.packageLayout, PackageLayout::Version5);

    // A text that would break the file is refused as a failed write, not written.
    std::filesystem::remove(folder_.File("options"));
    SettingsPage page = FilledPage();
    // The target holds a line break that would add a [SAVE] section. The INI writer refuses it,
    // and SAVE/type stays empty, so neither that section nor the layout key reached the file.
    page.replaceTo[2] = "x\r\n[SAVE]\r\ntype=4";
    EXPECT_EQ(SaveOptions(OptionsPath(), page, options), SaveOptionsResult::WriteFailed);
    EXPECT_EQ(Read("SAVE", "type"), "");
}

}  // namespace
}  // namespace tessaloom
