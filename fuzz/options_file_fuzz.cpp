// The options file: any bytes load; settings loaded from a file and saved into it load back the
// same wherever the file form can hold the value; a key written into any text reads back and
// leaves the other keys as they read before.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>

#include "app/ini_file.h"
#include "app/options.h"
#include "fuzz_support.h"

namespace {

using namespace tessaloom;

// A value reads back as written unless reading would trim or unquote it.
bool ReadsBackAsWritten(std::string_view value) {
    if (value.find_first_of("\r\n") != std::string_view::npos) return false;
    if (!value.empty() && (value.front() == ' ' || value.front() == '\t' || value.back() == ' ' ||
                           value.back() == '\t')) {
        return false;
    }
    return !(value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
             value.back() == value.front());
}

bool SameText(const std::string& loaded, const std::string& reloaded) {
    return !ReadsBackAsWritten(loaded) || loaded == reloaded;
}

void CheckSaveAndLoad(const std::string& path) {
    SettingsPage page;
    ProgramOptions options;
    LoadOptions(path, page, options);
    FUZZ_CHECK(options.pictureMode == PictureMode::None ||
               options.pictureMode == PictureMode::AllDescriptionPictures ||
               options.pictureMode == PictureMode::PictureSpaceOnly);
    FUZZ_CHECK(options.packageLayout == PackageLayout::Version4 ||
               options.packageLayout == PackageLayout::Version5);
    FUZZ_CHECK(page.failurePolicyIndex >= -1 && page.failurePolicyIndex <= 2);

    ProgramOptions saved = options;
    if (SaveOptions(path, page, saved) != SaveOptionsResult::Saved) return;
    SettingsPage again;
    ProgramOptions againOptions;
    LoadOptions(path, again, againOptions);
    FUZZ_CHECK(again.downloadDescriptionPictures.checked ==
               page.downloadDescriptionPictures.checked);
    FUZZ_CHECK(again.taobaoSpaceOnly.checked == page.taobaoSpaceOnly.checked);
    FUZZ_CHECK(again.adjustPrice.checked == page.adjustPrice.checked);
    FUZZ_CHECK(again.unifyStock.checked == page.unifyStock.checked);
    FUZZ_CHECK(again.failurePolicyIndex == page.failurePolicyIndex);
    FUZZ_CHECK(again.selectedLayout == page.selectedLayout);
    FUZZ_CHECK(SameText(page.pricePercent, again.pricePercent));
    FUZZ_CHECK(SameText(page.priceDecimals, again.priceDecimals));
    FUZZ_CHECK(SameText(page.stockValue, again.stockValue));
    for (std::size_t i = 0; i < 3; ++i) {
        FUZZ_CHECK(SameText(page.replaceFrom[i], again.replaceFrom[i]));
        FUZZ_CHECK(SameText(page.replaceTo[i], again.replaceTo[i]));
    }
    FUZZ_CHECK(againOptions.pictureMode == saved.pictureMode);
    FUZZ_CHECK(againOptions.pictureFailurePolicy == saved.pictureFailurePolicy);
    FUZZ_CHECK(againOptions.packageLayout == saved.packageLayout);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::string section = input.ConsumeRandomLengthString(16);
    const std::string key = input.ConsumeRandomLengthString(16);
    const std::string value = input.ConsumeRandomLengthString(32);
    const std::string otherSection = input.ConsumeRandomLengthString(16);
    const std::string otherKey = input.ConsumeRandomLengthString(16);
    const std::string text = input.ConsumeRemainingBytesAsString();

    // One key written into the text.
    const std::string before = IniTextValue(text, otherSection, otherKey);
    std::string written;
    if (IniTextWithValue(text, section, key, value, written)) {
        if (ReadsBackAsWritten(value)) FUZZ_CHECK(IniTextValue(written, section, key) == value);
        // A key of another name, or of another section, keeps its value.
        const bool sameSection =
            IniTextValue("[" + section + "]\n" + key + "=x", otherSection, key) == "x";
        const bool sameKey = IniTextValue("[s]\n" + key + "=x", "s", otherKey) == "x";
        if (!(sameSection && sameKey)) {
            FUZZ_CHECK(IniTextValue(written, otherSection, otherKey) == before);
        }
    }

    // The settings loaded from the text, saved into it, loaded again.
    const std::string path = fuzz::ScratchFolder() + "/options.ini";
    if (!fuzz::WriteBytes(path, text)) return 0;
    CheckSaveAndLoad(path);
    return 0;
}
