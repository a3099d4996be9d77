#include "listing/list_file.h"

#include <cstdio>
#include <iterator>

#include "listing/list_file_encoding.h"
#include "support/file_io.h"
#include "support/gbk_text.h"

namespace tessaloom {
namespace {

const std::string kSeparator = "||";

std::vector<std::string> SplitAll(std::string_view line) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t at = FindText(line, kSeparator, start);
        if (at == kNoMatch) {
            parts.emplace_back(line.substr(start));
            return parts;
        }
        parts.emplace_back(line.substr(start, at - start));
        start = at + kSeparator.size();
    }
}

}  // namespace

std::string ListFileValue(std::string_view value) {
    // The file is GBK: a byte that belongs to no GBK character (a list read from a damaged
    // file may hold one) is written as "?", so that the file is never taken for UTF-8.
    std::string text = SafeGbkText(value);
    for (char& c : text) {
        if (c == '\r' || c == '\n') c = ' ';  // never the second byte of a GBK character
    }
    const bool joined =
        FindText(text, kSeparator) != kNoMatch || FindText(text, "|") == 0 ||
        (!text.empty() && text.back() == '|' && FindLastText(text, "|") == text.size() - 1);
    if (joined) {
        static const std::string fullWidthBar = Gbk("｜");
        ReplaceAllInPlace(text, "|", fullWidthBar);
    }
    return text;
}

std::string ListFileText(const std::vector<ItemRow>& rows,
                         const std::vector<std::string>& keptLines) {
    std::string text;
    for (const ItemRow& row : rows) {
        text += ListFileValue(row.name) + kSeparator + ListFileValue(row.id) + kSeparator +
                ListFileValue(row.price) + kSeparator + ListFileValue(row.address) + "\r\n";
    }
    text = TrimBlanks(text);
    for (const std::string& line : keptLines) {
        text += line;
        text += "\r\n";
    }
    // A GBK text may begin with the UTF-8 mark's three bytes (a first name beginning with "锘"
    // and a character led by 0xBF); followed by nothing but valid UTF-8 it would read back as
    // UTF-8, other rows or none. Such a text is written as UTF-8 behind the mark, which reads
    // back as these very bytes.
    constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
    if (std::string_view(text).substr(0, kUtf8Mark.size()) == kUtf8Mark &&
        IsValidUtf8(std::string_view(text).substr(kUtf8Mark.size())) && IsValidGbk(text)) {
        text = std::string(kUtf8Mark) + GbkToUtf8(text);
    }
    return text;
}

ListFileContent ParseListFile(std::string_view fileBytes) {
    // Read in whatever encoding the file came in; the rows hold GBK.
    const std::string text = ListTextAsGbk(fileBytes);
    const std::string_view bytes = text;
    ListFileContent content;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        std::string_view line = bytes.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        start = end == std::string_view::npos ? bytes.size() : end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::vector<std::string> parts = SplitAll(line);
        if (parts.size() == 4) {
            content.rows.push_back(ItemRow{parts[0], parts[2], parts[3], parts[1]});
        } else if (!line.empty()) {
            ++content.skippedLines;
            content.skipped.emplace_back(line);
        }
    }
    return content;
}

ListFileRead ReadListFile(const std::string& path) {
    ListFileRead result;
    std::string bytes;
    if (!ReadWholeFile(path, bytes)) return result;
    result.opened = true;
    result.content = ParseListFile(bytes);
    return result;
}

bool WriteListFile(const std::string& path, const std::vector<ItemRow>& rows,
                   const std::vector<std::string>& keptLines) {
    return WriteFileAtomically(path, ListFileText(rows, keptLines));
}

}  // namespace tessaloom
