// Checks of a written data package that hold whatever the network did during the run: the
// file starts with its layout's header, every record has the layout's column count (read by
// a CSV reader that knows quoted values may hold commas, quotes and line breaks), the file ends
// with a whole record, and the rows name the items they came from. Shared by the stress tests
// and the fault-run program.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "package/item_record.h"
#include "package/package_writer.h"
#include "support/file_io.h"

namespace tessaloom::fault {

inline int LayoutColumnCount(PackageLayout layout) {
    return layout == PackageLayout::Version4 ? 46 : 48;
}

// RFC 4180 records of a whole text, bytes throughout (a double quote is never part of a GBK
// character): a record ends at CR LF outside quotes. `whole` is false when the text ends
// inside a quoted value or without a final CR LF.
struct CsvRecords {
    std::vector<std::vector<std::string>> records;
    bool whole = true;
};

inline CsvRecords ReadCsvRecords(std::string_view text) {
    CsvRecords out;
    std::vector<std::string> fields;
    std::string field;
    bool inQuotes = false;
    bool atFieldStart = true;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (inQuotes) {
            if (c == '"') {
                if (i + 1 < text.size() && text[i + 1] == '"') {
                    field += '"';
                    i += 2;
                    continue;
                }
                inQuotes = false;
            } else {
                field += c;
            }
            ++i;
            continue;
        }
        if (c == '"' && atFieldStart) {
            inQuotes = true;
            atFieldStart = false;
            ++i;
            continue;
        }
        if (c == ',') {
            fields.push_back(std::move(field));
            field.clear();
            atFieldStart = true;
            ++i;
            continue;
        }
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            fields.push_back(std::move(field));
            field.clear();
            out.records.push_back(std::move(fields));
            fields.clear();
            atFieldStart = true;
            i += 2;
            continue;
        }
        field += c;
        atFieldStart = false;
        ++i;
    }
    if (inQuotes || !atFieldStart || !fields.empty()) {
        out.whole = false;
        fields.push_back(std::move(field));
        out.records.push_back(std::move(fields));
    }
    return out;
}

// The 0-based column of a row the writer builds whose value is `needle`, the last one when
// several are; 0 when none is.
inline std::size_t ProbeColumn(PackageLayout layout, const std::string& pictureField,
                               const std::string& itemNumber, const std::string& needle) {
    ItemRecord probe;
    probe.title.assign(1, 't');  // (assigning a literal trips a false -Wrestrict in GCC 12)
    const std::string text =
        PackageText(BuildPackageRow(probe, pictureField, itemNumber, layout, "mall.example"),
                    layout)
            .substr(PackageHeader(layout).size());
    const CsvRecords read = ReadCsvRecords(text);
    if (read.records.size() != 1) return 0;
    const auto& fields = read.records.front();
    for (std::size_t i = fields.size(); i-- > 0;) {
        if (fields[i] == needle) return i;
    }
    return 0;
}

// The column that holds the item number, and the one with the main and property pictures.
inline std::size_t ItemNumberColumn(PackageLayout layout) {
    return ProbeColumn(layout, "", "424242", "424242");
}
inline std::size_t PictureColumn(PackageLayout layout) {
    return ProbeColumn(layout, "probe:1:0:|;", "424242", "probe:1:0:|;");
}

// The picture names of a picture field ("name:1:0:|;name2:2:0:1:10|;"), in order.
inline std::vector<std::string> PictureNamesOf(std::string_view field) {
    std::vector<std::string> names;
    std::size_t from = 0;
    for (std::size_t end; (end = field.find("|;", from)) != std::string_view::npos;
         from = end + 2) {
        const std::string_view entry = field.substr(from, end - from);
        names.emplace_back(entry.substr(0, entry.find(':')));
    }
    return names;
}

struct PackageCheck {
    bool opened = false;
    bool headerOk = false;  // the file starts with the layout's header, byte for byte
    bool whole = false;     // ends with a whole record
    int headerLines = 0;
    int rows = 0;                           // records after the header
    int badRows = 0;                        // records with another column count
    std::vector<std::string> ids;           // item numbers of the rows, in file order
    std::set<std::string> idSet;            // the same; its size below ids.size() means a duplicate
    std::vector<std::string> pictureNames;  // main and property pictures of every row

    bool Sound(int expectedRows) const {
        return opened && headerOk && whole && badRows == 0 && rows == expectedRows &&
               idSet.size() == ids.size();
    }
    // What is wrong, in a few words; empty when Sound(expectedRows).
    std::string Problem(int expectedRows) const {
        if (!opened) return "the package cannot be read";
        std::string problem;
        auto add = [&problem](const std::string& text) {
            problem += (problem.empty() ? "" : "; ") + text;
        };
        if (!headerOk) add("the header is not the layout's");
        if (!whole) add("the last record is cut off");
        if (badRows != 0) add(std::to_string(badRows) + " rows with a wrong column count");
        if (rows != expectedRows) {
            add(std::to_string(rows) + " rows where " + std::to_string(expectedRows) +
                " were counted");
        }
        if (idSet.size() != ids.size()) add("an item appears twice");
        return problem;
    }
};

inline PackageCheck CheckPackageText(const std::string& text, PackageLayout layout) {
    PackageCheck check;
    check.opened = true;
    const std::string header = PackageHeader(layout);
    check.headerLines = static_cast<int>(ReadCsvRecords(header).records.size());
    check.headerOk = text.compare(0, header.size(), header) == 0;
    const CsvRecords read = ReadCsvRecords(text);
    check.whole = read.whole;
    const std::size_t columns = static_cast<std::size_t>(LayoutColumnCount(layout));
    const std::size_t idColumn = ItemNumberColumn(layout);
    const std::size_t pictureColumn = PictureColumn(layout);
    for (std::size_t r = 0; r < read.records.size(); ++r) {
        const auto& fields = read.records[r];
        if (r < static_cast<std::size_t>(check.headerLines)) {
            if (fields.size() != columns) ++check.badRows;
            continue;
        }
        ++check.rows;
        if (fields.size() != columns) {
            ++check.badRows;
            continue;
        }
        check.ids.push_back(fields[idColumn]);
        check.idSet.insert(fields[idColumn]);
        for (std::string& name : PictureNamesOf(fields[pictureColumn])) {
            check.pictureNames.push_back(std::move(name));
        }
    }
    return check;
}

inline PackageCheck CheckPackageFile(const std::string& path, PackageLayout layout) {
    std::string text;
    if (!ReadWholeFile(path, text)) return PackageCheck{};
    return CheckPackageText(text, layout);
}

}  // namespace tessaloom::fault
