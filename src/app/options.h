// The generation settings: the controls of the settings page (the working copy, which the
// window binds its widgets to and the command line fills from options.ini) and the three
// values that change only when the file is loaded or saved.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace tessaloom {

// The listing manager's package layouts: 4.X (46 columns) and 5.X (48 columns).
enum class PackageLayout { Version4, Version5 };

// Which description pictures a run downloads.
enum class PictureMode { None, AllDescriptionPictures, PictureSpaceOnly };

// What a run does with a description picture whose download came back empty; Unset (no choice
// saved yet) acts as Keep.
enum class PictureFailurePolicy { Unset, Keep, Delete, RetryThenDelete };

struct CheckBoxState {
    bool checked = false;
    bool enabled = true;
};

// The three entries of the failure-policy drop-down, in order (GBK).
extern const std::array<std::string, 3> kFailurePolicyTexts;

// The page as the form first shows it: nothing is changed (the price at 100 %, the stock as the
// item has it). A key missing from options.ini keeps these values.
struct SettingsPage {
    CheckBoxState downloadDescriptionPictures;  // "下载描述图片"
    CheckBoxState taobaoSpaceOnly;              // "只下载淘宝空间图片"
    int failurePolicyIndex = -1;                // drop-down selection; -1 shows no text
    CheckBoxState adjustPrice;                  // "价格调整"
    std::string pricePercent = "100";
    std::string priceDecimals = "0";
    CheckBoxState unifyStock;  // "库存统一为"
    std::string stockValue = "100";
    std::array<std::string, 3> replaceFrom;
    std::array<std::string, 3> replaceTo;
    // The checked radio button: "生成淘宝助理4.X数据" or the 5.X one.
    PackageLayout selectedLayout = PackageLayout::Version5;
};

struct ProgramOptions {
    PictureMode pictureMode = PictureMode::None;
    PictureFailurePolicy pictureFailurePolicy = PictureFailurePolicy::Unset;
    PackageLayout packageLayout = PackageLayout::Version5;
};

// "<program folder>/options/options.ini"
std::string OptionsFilePath();

// Fills the page and the program options from the file. A missing file or key reads as empty,
// except the three number boxes, which keep the form's values (a stored empty text stays empty).
void LoadOptions(const std::string& iniPath, SettingsPage& page, ProgramOptions& options);

enum class SaveOptionsResult {
    Saved,            // show "已经保存！"
    NoFailurePolicy,  // show "请设置图片下载失败处理方式"; the first keys stay written
    WriteFailed,      // the file could not be written
};
SaveOptionsResult SaveOptions(const std::string& iniPath, const SettingsPage& page,
                              ProgramOptions& options);

// The page's number boxes, top to bottom.
enum class NumberBox { PricePercent, PriceDecimals, StockValue };

// Whether a box holds a number a run can use, in ASCII digits with blanks around them allowed:
// the percentage a number above 0 ("120", "99.5"), the decimal places a whole number of one or
// two digits, the stock a whole number. An empty box holds none: the run would price every
// item at 0, or write an empty stock.
bool NumberBoxHoldsNumber(NumberBox box, std::string_view text);
// The first box whose text is no usable number. With `onlyInUse`, only the boxes a run reads:
// the percentage and the decimal places when "价格调整" is ticked, the stock when "库存统一为" is.
std::optional<NumberBox> FirstInvalidNumberBox(const SettingsPage& page, bool onlyInUse);
const std::string& NumberBoxText(const SettingsPage& page, NumberBox box);
std::string& NumberBoxText(SettingsPage& page, NumberBox box);
// The box's key in the section "PR_INFO" of options.ini.
const char* NumberBoxKey(NumberBox box);

}  // namespace tessaloom
