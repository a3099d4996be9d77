#include "app/options.h"

#include <utility>

#include "app/ini_file.h"
#include "app/program_folder.h"
#include "platform/paths.h"
#include "support/file_io.h"
#include "support/gbk_text.h"
#include "support/number_text.h"

namespace tessaloom {

const std::array<std::string, 3> kFailurePolicyTexts = {Gbk("保持不变"), Gbk("删除图片"),
                                                        Gbk("重新下载 仍失败删除")};

namespace {

const std::string& TrueText() {
    static const std::string text = Gbk("真");
    return text;
}
const std::string& FalseText() {
    static const std::string text = Gbk("假");
    return text;
}

const std::string& BoolText(bool value) { return value ? TrueText() : FalseText(); }

// The second and third replacement targets are stored crossed ("to3" holds the second, "to2"
// the third); files in use depend on it.
constexpr std::array<const char*, 3> kReplaceFromKeys = {"1", "2", "3"};
constexpr std::array<const char*, 3> kReplaceToKeys = {"to1", "to3", "to2"};

// The second box wins even when the first is not checked.
PictureMode PictureModeOf(const SettingsPage& page) {
    if (page.taobaoSpaceOnly.checked) return PictureMode::PictureSpaceOnly;
    return page.downloadDescriptionPictures.checked ? PictureMode::AllDescriptionPictures
                                                    : PictureMode::None;
}

// The "fall" key's digits: the drop-down's index plus one.
PictureFailurePolicy PolicyOfIndex(int index) {
    switch (index) {
        case 0:
            return PictureFailurePolicy::Keep;
        case 1:
            return PictureFailurePolicy::Delete;
        case 2:
            return PictureFailurePolicy::RetryThenDelete;
        default:
            return PictureFailurePolicy::Unset;
    }
}

bool AllDigits(std::string_view text) {
    if (text.empty()) return false;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

}  // namespace

std::string OptionsFilePath() { return ProgramFolder() + "/options/options.ini"; }

void LoadOptions(const std::string& iniPath, SettingsPage& page, ProgramOptions& options) {
    // One reading of the file serves every key; a missing file reads as empty.
    std::string bytes;
    ReadWholeFile(iniPath, bytes);
    auto read = [&](const char* section, const char* key) {
        return IniTextValue(bytes, section, key);
    };

    page.downloadDescriptionPictures.checked = read("DL_PIC", "download") == TrueText();
    page.taobaoSpaceOnly.checked = read("DL_PIC", "taobao_only") == TrueText();
    options.pictureMode = PictureModeOf(page);

    page.adjustPrice.checked = read("PR_INFO", "p_type") == TrueText();
    page.unifyStock.checked = read("PR_INFO", "n_type") == TrueText();

    // Only here: later clicks on the first box leave the second one's enabled state alone.
    page.taobaoSpaceOnly.enabled = page.downloadDescriptionPictures.checked;

    // A missing key reads as "3"; any other value leaves the drop-down and the policy as they
    // were.
    std::string fall = read("DL_PIC", "fall");
    if (fall.empty()) fall = "3";
    if (fall == "1" || fall == "2" || fall == "3") {
        page.failurePolicyIndex = fall[0] - '1';
        options.pictureFailurePolicy = PolicyOfIndex(page.failurePolicyIndex);
    }

    // A missing number keeps the form's value, so that a fresh program folder changes
    // nothing; a stored text is taken as it is, and checked where it is used.
    const SettingsPage form;
    auto number = [&](const char* key, const std::string& formText) {
        return IniTextValueIfPresent(bytes, "PR_INFO", key).value_or(formText);
    };
    page.pricePercent = number("price", form.pricePercent);
    page.priceDecimals = number("price_num", form.priceDecimals);
    page.stockValue = number("num", form.stockValue);
    for (std::size_t i = 0; i < 3; ++i) page.replaceFrom[i] = read("REPLACE", kReplaceFromKeys[i]);
    for (std::size_t i = 0; i < 3; ++i) page.replaceTo[i] = read("REPLACE", kReplaceToKeys[i]);

    page.selectedLayout =
        read("SAVE", "type") == "4" ? PackageLayout::Version4 : PackageLayout::Version5;
    options.packageLayout = page.selectedLayout;
}

SaveOptionsResult SaveOptions(const std::string& iniPath, const SettingsPage& page,
                              ProgramOptions& options) {
    // The program does not ship the "options" folder; the first save makes it.
    if (!platform::SplitPath(iniPath).folder.empty()) MakeFolders(platform::FolderOf(iniPath));
    bool ok = true;
    auto write = [&](const char* section, const char* key, std::string_view value) {
        if (ok) ok = WriteIniString(iniPath, section, key, value);
    };

    write("DL_PIC", "download", BoolText(page.downloadDescriptionPictures.checked));
    write("DL_PIC", "taobao_only", BoolText(page.taobaoSpaceOnly.checked));
    options.pictureMode = PictureModeOf(page);

    write("PR_INFO", "p_type", BoolText(page.adjustPrice.checked));
    write("PR_INFO", "n_type", BoolText(page.unifyStock.checked));
    if (!ok) return SaveOptionsResult::WriteFailed;

    // A drop-down without a selection shows no text; the keys above stay written.
    if (page.failurePolicyIndex < 0 ||
        page.failurePolicyIndex >= static_cast<int>(kFailurePolicyTexts.size())) {
        return SaveOptionsResult::NoFailurePolicy;
    }
    write("DL_PIC", "fall", std::to_string(page.failurePolicyIndex + 1));
    if (!ok) return SaveOptionsResult::WriteFailed;
    options.pictureFailurePolicy = PolicyOfIndex(page.failurePolicyIndex);

    write("PR_INFO", "price", page.pricePercent);
    write("PR_INFO", "price_num", page.priceDecimals);
    write("PR_INFO", "num", page.stockValue);
    for (std::size_t i = 0; i < 3; ++i) write("REPLACE", kReplaceFromKeys[i], page.replaceFrom[i]);
    for (std::size_t i = 0; i < 3; ++i) write("REPLACE", kReplaceToKeys[i], page.replaceTo[i]);

    write("SAVE", "type", page.selectedLayout == PackageLayout::Version4 ? "4" : "5");
    if (!ok) return SaveOptionsResult::WriteFailed;
    options.packageLayout = page.selectedLayout;
    return SaveOptionsResult::Saved;
}

bool NumberBoxHoldsNumber(NumberBox box, std::string_view text) {
    const std::string trimmed = TrimBlanks(text);
    switch (box) {
        case NumberBox::PricePercent: {
            // Digits with at most one point among them; 15 characters keep it finite.
            if (trimmed.size() > 15) return false;
            const std::size_t point = trimmed.find('.');
            const std::string_view whole = std::string_view(trimmed).substr(0, point);
            const std::string_view fraction = point == std::string::npos
                                                  ? std::string_view()
                                                  : std::string_view(trimmed).substr(point + 1);
            if (whole.empty() && fraction.empty()) return false;
            if (!whole.empty() && !AllDigits(whole)) return false;
            if (point != std::string::npos && !fraction.empty() && !AllDigits(fraction)) {
                return false;
            }
            return ReadNumber(trimmed) > 0;
        }
        case NumberBox::PriceDecimals:
            return trimmed.size() <= 2 && AllDigits(trimmed);
        case NumberBox::StockValue:
            return trimmed.size() <= 9 && AllDigits(trimmed);
    }
    return false;
}

std::optional<NumberBox> FirstInvalidNumberBox(const SettingsPage& page, bool onlyInUse) {
    const struct {
        NumberBox box;
        bool inUse;
    } boxes[] = {{NumberBox::PricePercent, page.adjustPrice.checked},
                 {NumberBox::PriceDecimals, page.adjustPrice.checked},
                 {NumberBox::StockValue, page.unifyStock.checked}};
    for (const auto& entry : boxes) {
        if (onlyInUse && !entry.inUse) continue;
        if (!NumberBoxHoldsNumber(entry.box, NumberBoxText(page, entry.box))) return entry.box;
    }
    return std::nullopt;
}

const std::string& NumberBoxText(const SettingsPage& page, NumberBox box) {
    switch (box) {
        case NumberBox::PricePercent:
            return page.pricePercent;
        case NumberBox::PriceDecimals:
            return page.priceDecimals;
        case NumberBox::StockValue:
            break;
    }
    return page.stockValue;
}

std::string& NumberBoxText(SettingsPage& page, NumberBox box) {
    return const_cast<std::string&>(NumberBoxText(std::as_const(page), box));
}

const char* NumberBoxKey(NumberBox box) {
    switch (box) {
        case NumberBox::PricePercent:
            return "price";
        case NumberBox::PriceDecimals:
            return "price_num";
        case NumberBox::StockValue:
            break;
    }
    return "num";
}

}  // namespace tessaloom
