/*
 * Saves the window's work (the save path, an optional settings page and the list rows with their
 * states) as a line-based text and reads it back. Each line is tab-separated fields with backslash
 * escapes, between a fixed header line and an end line. KeptWorkText writes and ParseKeptWork
 * reads, and both go through the one SettingFields table, so a setting's name and format always
 * match in both directions. Parsing is all or nothing: an unknown line kind, a bad escape, a
 * missing end line or text after it rejects the whole file.
 */
#include "kept_work.h"

#include <array>
#include <charconv>
#include <functional>
#include <initializer_list>

#include "app/program_folder.h"

namespace tessaloom {
namespace {

// Must be the exact first line; a text starting with anything else is rejected.
constexpr std::string_view kHeader = "TESSALOOM-WINDOW-WORK 1";
constexpr std::string_view kEnd = "end";
// In order: "row", name, price, address, id, state name, missing-picture count and cause.
constexpr std::size_t kRowFields = 8;  // "row" and seven values

// Each character is escaped on its own, and a backslash is doubled. So a real tab in "a<TAB>b"
// becomes the four characters a\tb, while the literal text a\tb becomes a\\tb; the two never
// collide.
void AppendEscaped(std::string& out, std::string_view field) {
    for (const char c : field) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\n':
                out += "\\n";
                break;
            default:
                out += c;
        }
    }
}

// Fields are joined with raw tabs. Tabs inside fields are escaped, so on reading, a raw tab can
// only be a separator.
void AppendLine(std::string& out, std::initializer_list<std::string_view> fields) {
    bool first = true;
    for (const std::string_view field : fields) {
        if (!first) out += '\t';
        first = false;
        AppendEscaped(out, field);
    }
    out += '\n';
}

// The fields of one line, unescaped; nothing when an escape is unknown or cut off.
std::optional<std::vector<std::string>> SplitLine(std::string_view line) {
    // Starts with one empty field, so a line with n tabs gives n+1 fields. For example,
    // "row<TAB><TAB>" splits into "row", "" and "".
    std::vector<std::string> fields(1);
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '\t') {
            fields.emplace_back();
        } else if (c != '\\') {
            fields.back() += c;
        } else {
            // A backslash at the very end of the line has nothing to escape.
            if (++i == line.size()) return std::nullopt;
            switch (line[i]) {
                case '\\':
                    fields.back() += '\\';
                    break;
                case 't':
                    fields.back() += '\t';
                    break;
                case 'r':
                    fields.back() += '\r';
                    break;
                case 'n':
                    fields.back() += '\n';
                    break;
                default:
                    return std::nullopt;
            }
        }
    }
    return fields;
}

// Failed, and any value outside the listed states, reaches the final return and is written as
// "failed".
std::string_view StateName(RowState state) {
    switch (state) {
        case RowState::Waiting:
            return "waiting";
        case RowState::Running:
            return "running";
        case RowState::Done:
            return "done";
        case RowState::TakenOver:
            return "taken-over";
        case RowState::NotReached:
            return "not-reached";
        case RowState::Unwritten:
            return "unwritten";
        case RowState::Failed:
            break;
    }
    return "failed";
}

// The inverse of StateName, found by trying each state. An empty or unknown name gives nothing,
// and the row then keeps no status.
std::optional<RowState> StateOfName(std::string_view name) {
    for (const RowState state :
         {RowState::Waiting, RowState::Running, RowState::Done, RowState::Failed,
          RowState::TakenOver, RowState::NotReached, RowState::Unwritten}) {
        if (StateName(state) == name) return state;
    }
    return std::nullopt;
}

// The whole text must be a number that fits an int. Empty text, "12x" or an out-of-range value
// returns the fallback.
int WholeNumber(std::string_view text, int fallback) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return fallback;
    return value;
}

std::string_view Flag(bool value) { return value ? "1" : "0"; }

// One setting of the page: its name in the file, how it is written and how it is read back.
struct SettingField {
    std::string_view name;
    std::function<std::string(const SettingsPage&)> get;
    std::function<void(SettingsPage&, const std::string&)> set;
};

// Written as "1" or "0"; on reading, any value other than "1" leaves the box unchecked.
SettingField CheckField(std::string_view name, CheckBoxState SettingsPage::*box) {
    return {name,
            [box](const SettingsPage& page) { return std::string(Flag((page.*box).checked)); },
            [box](SettingsPage& page, const std::string& value) {
                (page.*box).checked = value == "1";
            }};
}

SettingField TextField(std::string_view name, std::string SettingsPage::*text) {
    return {name, [text](const SettingsPage& page) { return page.*text; },
            [text](SettingsPage& page, const std::string& value) { page.*text = value; }};
}

// Selects element i of a three-element array member, so each of the three replacements gets its
// own line.
SettingField ReplaceField(std::string_view name, std::array<std::string, 3> SettingsPage::*texts,
                          std::size_t i) {
    return {name, [texts, i](const SettingsPage& page) { return (page.*texts)[i]; },
            [texts, i](SettingsPage& page, const std::string& value) { (page.*texts)[i] = value; }};
}

// Built once on first use. Its order is the order of the setting lines in the written text.
const std::vector<SettingField>& SettingFields() {
    static const std::vector<SettingField> fields = {
        CheckField("download", &SettingsPage::downloadDescriptionPictures),
        CheckField("taobao_only", &SettingsPage::taobaoSpaceOnly),
        {"fall", [](const SettingsPage& page) { return std::to_string(page.failurePolicyIndex); },
         [](SettingsPage& page, const std::string& value) {
             // An unreadable number becomes -1.
             page.failurePolicyIndex = WholeNumber(value, -1);
         }},
        CheckField("p_type", &SettingsPage::adjustPrice),
        TextField("price", &SettingsPage::pricePercent),
        TextField("price_num", &SettingsPage::priceDecimals),
        CheckField("n_type", &SettingsPage::unifyStock),
        TextField("num", &SettingsPage::stockValue),
        ReplaceField("from1", &SettingsPage::replaceFrom, 0),
        ReplaceField("from2", &SettingsPage::replaceFrom, 1),
        ReplaceField("from3", &SettingsPage::replaceFrom, 2),
        ReplaceField("to1", &SettingsPage::replaceTo, 0),
        ReplaceField("to2", &SettingsPage::replaceTo, 1),
        ReplaceField("to3", &SettingsPage::replaceTo, 2),
        {"type",
         [](const SettingsPage& page) {
             return std::string(page.selectedLayout == PackageLayout::Version4 ? "4" : "5");
         },
         [](SettingsPage& page, const std::string& value) {
             // Any value other than "4", including an empty one, reads back as Version5.
             page.selectedLayout = value == "4" ? PackageLayout::Version4 : PackageLayout::Version5;
         }},
    };
    return fields;
}

}  // namespace

std::string KeptWorkPath() { return ProgramFolder() + "/window-work.txt"; }

std::string KeptWorkText(const KeptWork& work) {
    std::string text;
    // Only a size guess to limit reallocation; the text can grow past it.
    text.reserve(64 + work.rows.size() * 160);
    text += kHeader;
    text += '\n';
    AppendLine(text, {"path", work.savePath});
    // Without settings, no setting lines are written. On reading, settings exist as soon as one
    // setting line appears.
    if (work.settings) {
        for (const SettingField& field : SettingFields()) {
            AppendLine(text, {"setting", field.name, field.get(*work.settings)});
        }
    }
    for (const KeptRow& kept : work.rows) {
        const ItemRow& row = kept.row;
        if (kept.status) {
            const RowStatus& status = *kept.status;
            AppendLine(text,
                       {"row", row.name, row.price, row.address, row.id, StateName(status.state),
                        std::to_string(status.missingPictures), status.cause});
        } else {
            // A row without a status is written with an empty state name. On reading, that name
            // matches no state, so the row again has no status.
            AppendLine(text, {"row", row.name, row.price, row.address, row.id, "", "0", ""});
        }
    }
    text += kEnd;
    text += '\n';
    return text;
}

std::optional<KeptWork> ParseKeptWork(std::string_view text) {
    // Consumes the text up to and including the next newline. A last line without a newline is
    // never returned, so that case counts as cut off.
    const auto takeLine = [&text]() -> std::optional<std::string_view> {
        const std::size_t newline = text.find('\n');
        if (newline == std::string_view::npos) return std::nullopt;
        const std::string_view line = text.substr(0, newline);
        text.remove_prefix(newline + 1);
        return line;
    };
    // A missing first line is an empty optional, which compares unequal to the header and rejects
    // the text.
    if (takeLine() != kHeader) return std::nullopt;
    KeptWork work;
    while (true) {
        const std::optional<std::string_view> line = takeLine();
        if (!line) return std::nullopt;  // cut off before its end line
        if (*line == kEnd) break;
        const std::optional<std::vector<std::string>> fields = SplitLine(*line);
        if (!fields) return std::nullopt;
        const std::string& kind = fields->front();
        if (kind == "path" && fields->size() == 2) {
            work.savePath = (*fields)[1];
        } else if (kind == "setting" && fields->size() == 3) {
            if (!work.settings) work.settings.emplace();
            for (const SettingField& field : SettingFields()) {
                // A setting name not in the table is skipped silently, and that setting keeps its
                // default.
                if (field.name == (*fields)[1]) field.set(*work.settings, (*fields)[2]);
            }
        } else if (kind == "row" && fields->size() == kRowFields) {
            KeptRow kept;
            kept.row = {(*fields)[1], (*fields)[2], (*fields)[3], (*fields)[4]};
            if (const std::optional<RowState> state = StateOfName((*fields)[5])) {
                // The missing-pictures list is not in the file and stays empty. The count falls
                // back to 0 when unreadable.
                kept.status = RowStatus{*state, (*fields)[7], WholeNumber((*fields)[6], 0), {}};
            }
            work.rows.push_back(std::move(kept));
        } else {
            return std::nullopt;
        }
    }
    // Anything after the end line rejects the whole text.
    if (!text.empty()) return std::nullopt;
    return work;
}

}  // namespace tessaloom
