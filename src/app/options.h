// The generation settings: the controls of the settings page (the working copy, which the
// window binds its widgets to and the command line fills from options.ini) and the three
// values that change only when the file is loaded or saved.
#pragma once

#include <array>
#include <string>

namespace tessaloom {

struct CheckBoxState {
    bool checked = false;
    bool enabled = true;
};

// The three entries of the failure-policy drop-down, in order (GBK).
extern const std::array<std::string, 3> kFailurePolicyTexts;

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
    bool layout4Selected = false;  // "生成淘宝助理4.X数据"; else the 5.X button
};

struct ProgramOptions {
    int pictureMode = 0;           // 0 none, 1 all description pictures, 2 picture space only
    int pictureFailurePolicy = 0;  // 1 keep, 2 delete, 3 download again then delete; 0 unset
    int packageLayout = 5;         // 4 or 5
};

// "<program folder>/options/options.ini"
std::string OptionsFilePath();

// Fills the page and the program options from the file; a missing file or key reads as empty.
void LoadOptions(const std::string& iniPath, SettingsPage& page, ProgramOptions& options);

enum class SaveOptionsResult {
    Saved,            // show "已经保存！"
    NoFailurePolicy,  // show "请设置图片下载失败处理方式"; the first keys stay written
    WriteFailed,      // the file could not be written
};
SaveOptionsResult SaveOptions(const std::string& iniPath, const SettingsPage& page,
                              ProgramOptions& options);

}  // namespace tessaloom
