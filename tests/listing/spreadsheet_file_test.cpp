// The list's spreadsheet file: read back with a small reader of our own (compound file, then the
// workbook's shared strings and cells), and, where a spreadsheet program is installed, by it.
#include "listing/spreadsheet_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/temp_folder.h"
#include "listing/item_list.h"
#include "support/file_io.h"
#include "support/gbk_text.h"

namespace tessaloom {
namespace {

// ---- reader --------------------------------------------------------------------------------

std::uint32_t Get16(std::string_view bytes, std::size_t at) {
    // Little-endian: the low byte comes first, so the bytes 34 12 read as 0x1234.
    return static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8;
}
std::uint32_t Get32(std::string_view bytes, std::size_t at) {
    // Two 16-bit halves with the low half first: the bytes 78 56 34 12 read as 0x12345678.
    return Get16(bytes, at) | Get16(bytes, at + 2) << 16;
}

// Cell text is kept as UTF-8 so it can be compared with the test's UTF-8 expectations and with
// GbkToUtf8 output.
std::string Utf16ToUtf8(const std::u16string& text) {
    std::string out;
    out.reserve(3 * text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t code = text[i];
        // A high surrogate followed by a low one makes one code point: D83D DE00 gives 0x10000 +
        // (0x3D << 10) + 0x200 = 0x1F600.
        if (code >= 0xD800 && code < 0xDC00 && i + 1 < text.size()) {
            code = 0x10000 + ((code - 0xD800) << 10) + (text[++i] - 0xDC00);
        }
        // The range picks the byte count (1, 2, 3 or 4); for example, 0x4E2D takes three bytes: E4
        // B8 AD.
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | code >> 6);
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | code >> 12);
            out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | code >> 18);
            out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return out;
}

// Ends a sector chain in both the FAT and the mini FAT, and stops readChain.
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;

// The workbook's bytes, plus whether they came from the mini stream rather than from whole
// sectors.
struct CompoundStream {
    std::string bytes;
    bool inMiniStream = false;
};

// The "Workbook" stream of a version 3 compound file; nullopt (with a test failure) when the
// file breaks the format's rules.
std::optional<CompoundStream> ReadWorkbookStream(std::string_view file) {
    // The header takes the first 512 bytes, so sector i starts at byte 512 * (i + 1).
    constexpr std::size_t kSector = 512;
    if (file.size() < kSector || file.substr(0, 8) != "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1" ||
        (file.size() % kSector) != 0) {
        ADD_FAILURE() << "not a compound file of whole sectors";
        return std::nullopt;
    }
    // Unlike the sector sizes below, these two header fields are soft checks, and reading goes on
    // when they fail.
    EXPECT_EQ(Get16(file, 0x1A), 3u);
    EXPECT_EQ(Get16(file, 0x1C), 0xFFFEu);
    // Shifts of 9 and 6 mean 512-byte sectors and 64-byte mini sectors, the sizes every read below
    // assumes.
    if (Get16(file, 0x1E) != 9 || Get16(file, 0x20) != 6) {
        ADD_FAILURE() << "sector sizes";
        return std::nullopt;
    }
    // The header sector is not counted: a 1536-byte file has sectors 0 and 1.
    const std::size_t sectorCount = file.size() / kSector - 1;
    // Any index past the last sector, including chain markers such as kEndOfChain, gives nullopt,
    // so a bad number fails the read instead of reading outside the file.
    auto sector = [&](std::uint32_t index) -> std::optional<std::string_view> {
        if (index >= sectorCount) return std::nullopt;
        return file.substr(kSector * (index + 1), kSector);
    };

    // FAT sector numbers: 109 in the header, the rest in the DIFAT chain.
    const std::uint32_t fatCount = Get32(file, 0x2C);
    std::vector<std::uint32_t> fatSectors;
    // The header holds up to 109 FAT sector numbers, starting at offset 0x4C; the loop stops early
    // when fatCount is smaller.
    for (std::size_t i = 0; i < 109 && fatSectors.size() < fatCount; ++i) {
        fatSectors.push_back(Get32(file, 0x4C + 4 * i));
    }
    std::uint32_t difat = Get32(file, 0x44);
    // Each DIFAT sector gives 127 more FAT sector numbers (508 bytes), and its last four bytes at
    // 508 name the next DIFAT sector.
    for (std::uint32_t n = 0; n < Get32(file, 0x48); ++n) {
        auto data = sector(difat);
        if (!data) {
            ADD_FAILURE() << "DIFAT chain leaves the file";
            return std::nullopt;
        }
        for (std::size_t k = 0; k < 127 && fatSectors.size() < fatCount; ++k) {
            fatSectors.push_back(Get32(*data, 4 * k));
        }
        difat = Get32(*data, 508);
    }
    // After the number of DIFAT sectors the header gives, the link must be the end of the chain.
    EXPECT_EQ(difat, kEndOfChain);
    if (fatSectors.size() != fatCount) {
        ADD_FAILURE() << "FAT sectors missing";
        return std::nullopt;
    }
    std::vector<std::uint32_t> fat;
    for (std::uint32_t index : fatSectors) {
        auto data = sector(index);
        if (!data) {
            ADD_FAILURE() << "FAT sector outside the file";
            return std::nullopt;
        }
        // Each FAT sector holds 128 four-byte entries, and entry n gives the sector that follows
        // sector n.
        for (std::size_t k = 0; k < 128; ++k) fat.push_back(Get32(*data, 4 * k));
    }
    // Each sector that holds the FAT must be marked with 0xFFFFFFFD in the FAT itself.
    for (std::uint32_t index : fatSectors) EXPECT_EQ(fat[index], 0xFFFFFFFDu);

    // Follows a chain through table, taking unit bytes from each sector that sectorAt returns; it
    // serves both 512-byte sectors with the FAT and 64-byte mini sectors with the mini FAT.
    auto readChain = [&](std::uint32_t start, std::size_t unit, auto sectorAt,
                         const std::vector<std::uint32_t>& table) -> std::optional<std::string> {
        std::string out;
        for (std::uint32_t at = start; at != kEndOfChain; at = table[at]) {
            auto data = sectorAt(at);
            // The index check keeps table[at] inside the table for the next step, and the length
            // check stops a chain that loops, since no stream can be longer than the whole file.
            if (!data || at >= table.size() || out.size() > file.size()) {
                ADD_FAILURE() << "broken chain at " << at;
                return std::nullopt;
            }
            out.append(data->substr(0, unit));
        }
        return out;
    };

    // The directory is an ordinary sector chain whose first sector is named at header offset 0x30.
    auto directory = readChain(Get32(file, 0x30), kSector, sector, fat);
    if (!directory) return std::nullopt;
    struct Entry {
        std::u16string name;
        unsigned type;
        std::uint32_t start, size;
    };
    std::vector<Entry> entries;
    // Directory entries are 128 bytes each, so four fit in one sector.
    for (std::size_t at = 0; at + 128 <= directory->size(); at += 128) {
        Entry entry;
        // The length field counts bytes, including a two-byte terminator that the loop leaves out,
        // and it is capped at 31 characters: "Root Entry" is 22 bytes, so k runs from 0 to 18,
        // giving 10 characters.
        const std::uint32_t nameBytes = Get16(*directory, at + 64);
        for (std::size_t k = 0; k + 2 < nameBytes && k < 62; k += 2) {
            entry.name += static_cast<char16_t>(Get16(*directory, at + k));
        }
        entry.type = static_cast<unsigned char>((*directory)[at + 66]);
        entry.start = Get32(*directory, at + 116);
        entry.size = Get32(*directory, at + 120);
        entries.push_back(entry);
    }
    // The first entry must be the root, because its start and size describe the mini stream read
    // below.
    if (entries.empty() || entries[0].type != 5 || entries[0].name != u"Root Entry") {
        ADD_FAILURE() << "no root entry";
        return std::nullopt;
    }
    const Entry* workbook = nullptr;
    // Only stream entries (type 2) are matched; if two are named Workbook, the later one is used.
    for (const Entry& entry : entries) {
        if (entry.type == 2 && entry.name == u"Workbook") workbook = &entry;
    }
    if (!workbook) {
        ADD_FAILURE() << "no Workbook stream";
        return std::nullopt;
    }

    CompoundStream result;
    // A stream smaller than the cutoff at header offset 0x38 is stored in the mini stream, not in
    // whole sectors.
    result.inMiniStream = workbook->size < Get32(file, 0x38);
    std::optional<std::string> bytes;
    if (result.inMiniStream) {
        // The mini FAT (from header offset 0x3C) and the mini stream (from the root entry) are
        // both read as ordinary sector chains.
        auto miniFatBytes = readChain(Get32(file, 0x3C), kSector, sector, fat);
        auto miniStream = readChain(entries[0].start, kSector, sector, fat);
        if (!miniFatBytes || !miniStream) return std::nullopt;
        // Trimmed to the root entry's size, so the padding of the last sector is not taken as mini
        // sectors.
        miniStream->resize(entries[0].size);
        std::vector<std::uint32_t> miniFat;
        for (std::size_t k = 0; k + 4 <= miniFatBytes->size(); k += 4) {
            miniFat.push_back(Get32(*miniFatBytes, k));
        }
        auto miniSector = [&](std::uint32_t index) -> std::optional<std::string_view> {
            // Mini sector i covers bytes 64i to 64i + 63 and must fit whole; the 64ull keeps the
            // product from overflowing 32 bits.
            if ((index + 1) * 64ull > miniStream->size()) return std::nullopt;
            return std::string_view(*miniStream).substr(index * 64, 64);
        };
        bytes = readChain(workbook->start, 64, miniSector, miniFat);
    } else {
        bytes = readChain(workbook->start, kSector, sector, fat);
    }
    // The chain may run past the size into the padding of its last sector, but never fall short;
    // the resize then drops the padding.
    if (!bytes || bytes->size() < workbook->size) {
        ADD_FAILURE() << "Workbook stream shorter than its entry says";
        return std::nullopt;
    }
    bytes->resize(workbook->size);
    result.bytes = std::move(*bytes);
    return result;
}

// blank is set only for blank-cell records; text holds string-cell contents; xf indexes
// Sheet::xfFormats.
struct Cell {
    bool blank = false;
    std::string text;  // UTF-8
    unsigned xf = 0;
};

// Gathers the workbook's global part (code page, formats, string-table counts) and the one sheet's
// dimensions and cells.
struct Sheet {
    std::map<std::pair<unsigned, unsigned>, Cell> cells;  // (row, column)
    std::vector<unsigned> xfFormats;
    std::uint32_t stringRefs = 0, uniqueStrings = 0;
    std::size_t continueRecords = 0;
    std::uint32_t dimensionRows = 0, dimensionColumns = 0;
    unsigned codePage = 0;

    const Cell* At(unsigned row, unsigned column) const {
        auto it = cells.find({row, column});
        return it == cells.end() ? nullptr : &it->second;
    }
};

// data views into the stream; position lets a string's byte offset be traced back to the record
// that holds it.
struct Record {
    unsigned type;
    std::string_view data;
    std::size_t position;  // of the record header in the stream
};

// Shared strings from SST and its CONTINUE records. A string header never straddles records;
// a string continued in the next record starts that part with its option byte.
bool ReadSharedStrings(const std::vector<Record>& parts, std::vector<std::string>& strings,
                       std::vector<std::size_t>& starts) {
    // The first part starts at 8, past the two 32-bit counts at its head.
    std::size_t part = 0, at = 8;
    // Moves to the start of the next part; returns false when there is none.
    auto next = [&] {
        ++part;
        at = 0;
        return part < parts.size();
    };
    const std::uint32_t unique = Get32(parts[0].data, 4);
    for (std::uint32_t s = 0; s < unique; ++s) {
        // A string that ended exactly at a record's end means the next string starts in the
        // following part.
        if (at == parts[part].data.size() && !next()) return false;
        if (at + 3 > parts[part].data.size()) {
            ADD_FAILURE() << "string header straddles records";
            return false;
        }
        // The string's byte offset in the stream: record position + 4-byte record header + offset
        // in the data; the bucket checks in ReadSheet use it.
        starts.push_back(parts[part].position + 4 + at);
        // Three-byte header: a 16-bit character count, then an option byte whose bit 0 means
        // two-byte characters.
        const std::uint32_t length = Get16(parts[part].data, at);
        unsigned options = static_cast<unsigned char>(parts[part].data[at + 2]);
        EXPECT_EQ(options & ~1u, 0u) << "rich text or extended string";
        at += 3;
        std::u16string text;
        text.reserve(length);
        while (text.size() < length) {
            if (at == parts[part].data.size()) {
                // A continued part must be a 0x003C record; its first byte is a fresh option byte,
                // so the character width may change partway through a string.
                if (!next() || parts[part].type != 0x003C) return false;
                options = static_cast<unsigned char>(parts[part].data[at++]);
            }
            const std::string_view data = parts[part].data;
            const std::size_t width = (options & 1) ? 2 : 1;
            // Takes what is left of the string or what fits whole in the record: length 10, 3
            // read, 9 bytes left at width 2 gives min(7, 4) = 4.
            const std::size_t count =
                std::min<std::size_t>(length - text.size(), (data.size() - at) / width);
            if (count == 0) return false;  // half a character before the record ends
            for (std::size_t k = 0; k < count; ++k, at += width) {
                text.push_back(static_cast<char16_t>(
                    width == 2 ? Get16(data, at) : static_cast<unsigned char>(data[at])));
            }
        }
        // The string's place in this list is the index that string cells give at offset 6.
        strings.push_back(Utf16ToUtf8(text));
    }
    return true;
}

// Splits the stream into records (16-bit type, 16-bit length); reads the global records up to the
// first 0x000A; checks that the sheet begins where the workbook says; then collects the cells up
// to the sheet's own 0x000A.
std::optional<Sheet> ReadSheet(std::string_view stream) {
    std::vector<Record> records;
    for (std::size_t at = 0; at + 4 <= stream.size();) {
        const unsigned type = Get16(stream, at);
        const std::size_t length = Get16(stream, at + 2);
        // Data longer than 8224 bytes fails the read, so a long string table must go on in 0x003C
        // records.
        if (at + 4 + length > stream.size() || length > 8224) {
            ADD_FAILURE() << "record " << type << " at " << at << " overruns";
            return std::nullopt;
        }
        records.push_back({type, stream.substr(at + 4, length), at});
        at += 4 + length;
    }
    Sheet sheet;
    std::vector<std::string> strings;
    std::vector<std::size_t> stringStarts;
    std::size_t sheetPosition = 0, globalsEnd = 0;
    for (std::size_t r = 0; r < records.size(); ++r) {
        const Record& record = records[r];
        // The first 0x000A record ends the global part; its index locates the sheet's first
        // record.
        if (record.type == 0x000A) {
            globalsEnd = r;
            break;
        }
        switch (record.type) {
            case 0x0042:
                // ExpectCells requires 1200 here.
                sheet.codePage = Get16(record.data, 0);
                break;
            case 0x00E0:
                // A record's place in this list is the xf number that cells give; its second
                // 16-bit field is the format number that ExpectCells checks.
                sheet.xfFormats.push_back(Get16(record.data, 2));
                break;
            case 0x0085:
                // The sheet's first record's byte position in the stream, checked against the
                // actual record below.
                sheetPosition = Get32(record.data, 0);
                break;
            case 0x00FC: {
                std::vector<Record> parts{record};
                // The 0x003C records that follow are gathered as continuations of the string
                // table; r moves past them so the outer loop does not see them again.
                while (r + 1 < records.size() && records[r + 1].type == 0x003C) {
                    parts.push_back(records[++r]);
                }
                sheet.continueRecords = parts.size() - 1;
                sheet.stringRefs = Get32(record.data, 0);
                sheet.uniqueStrings = Get32(record.data, 4);
                if (!ReadSharedStrings(parts, strings, stringStarts)) {
                    ADD_FAILURE() << "shared strings cut short";
                    return std::nullopt;
                }
                break;
            }
            case 0x00FF: {
                // Each bucket points at the string that starts it.
                const std::size_t perBucket = Get16(record.data, 0);
                EXPECT_GE(perBucket, 8u);
                for (std::size_t b = 0; 2 + 8 * b + 8 <= record.data.size(); ++b) {
                    EXPECT_LT(b * perBucket, stringStarts.size());
                    if (b * perBucket >= stringStarts.size()) break;
                    const std::size_t start = stringStarts[b * perBucket];
                    EXPECT_EQ(Get32(record.data, 2 + 8 * b), start);
                    // Records are in stream order, so partition_point finds the first record
                    // starting at or after the string; the one before it holds the string, since a
                    // string never starts at a record header.
                    auto holder = std::partition_point(
                        records.begin(), records.end(),
                        [start](const Record& any) { return any.position < start; });
                    const std::size_t recordStart = std::prev(holder)->position;
                    // The second field is the string's distance from the start of its record's
                    // header: a record at 100 and a string at 120 give 20.
                    EXPECT_EQ(Get16(record.data, 2 + 8 * b + 4), start - recordStart);
                }
                break;
            }
        }
    }
    // The record right after the global part must sit at sheetPosition, be a 0x0809 record, and
    // hold 0x10 in its second field.
    if (globalsEnd + 1 >= records.size() || records[globalsEnd + 1].position != sheetPosition ||
        records[globalsEnd + 1].type != 0x0809 || Get16(records[globalsEnd + 1].data, 2) != 0x10) {
        ADD_FAILURE() << "the sheet's BOF is not where the workbook says";
        return std::nullopt;
    }
    for (std::size_t r = globalsEnd + 2; r < records.size(); ++r) {
        const Record& record = records[r];
        if (record.type == 0x000A) {
            EXPECT_EQ(r + 1, records.size()) << "records after the sheet";
            return sheet;
        }
        if (record.type == 0x0200) {
            // ExpectCells compares these with the row count including the heading row, and with 3
            // columns.
            sheet.dimensionRows = Get32(record.data, 4);
            sheet.dimensionColumns = Get16(record.data, 10);
        } else if (record.type == 0x00FD || record.type == 0x0201) {
            Cell cell;
            // Both cell kinds give row at 0, column at 2 and xf at 4; only string cells carry a
            // string index, at 6.
            cell.xf = Get16(record.data, 4);
            if (record.type == 0x0201) {
                cell.blank = true;
            } else {
                const std::uint32_t index = Get32(record.data, 6);
                if (index >= strings.size()) {
                    ADD_FAILURE() << "string index out of range";
                    return std::nullopt;
                }
                cell.text = strings[index];
            }
            const auto key = std::make_pair(Get16(record.data, 0), Get16(record.data, 2));
            // A cell written twice is reported, but the later record still replaces the earlier
            // one.
            EXPECT_EQ(sheet.cells.count(key), 0u) << "cell written twice";
            sheet.cells[key] = cell;
        }
    }
    ADD_FAILURE() << "the sheet has no EOF";
    return std::nullopt;
}

// Where the workbook was stored, its size, and the sheet read from it.
struct ReadBack {
    bool inMiniStream = false;
    std::size_t workbookSize = 0;
    Sheet sheet;
};

// Both steps report their own failures, so a nullopt here needs no further message.
std::optional<ReadBack> ReadSpreadsheet(std::string_view file) {
    auto stream = ReadWorkbookStream(file);
    if (!stream) return std::nullopt;
    auto sheet = ReadSheet(stream->bytes);
    if (!sheet) return std::nullopt;
    return ReadBack{stream->inMiniStream, stream->bytes.size(), std::move(*sheet)};
}

// Every cell of the sheet holds the headings and then the rows' 名称, 价格 and 宝贝地址 as
// text with the "@" format; an empty value is a blank "@" cell; nothing else is in the sheet.
void ExpectCells(const Sheet& sheet, const std::vector<ItemRow>& rows) {
    const std::vector<std::string> headings = {"宝贝名称", "宝贝价格", "宝贝地址"};
    // ASSERT ends ExpectCells at once, so no cells are checked under a wrong code page.
    ASSERT_EQ(sheet.codePage, 1200u);
    // The heading row adds one: two item rows give 3.
    EXPECT_EQ(sheet.dimensionRows, rows.size() + 1);
    EXPECT_EQ(sheet.dimensionColumns, 3u);
    // Three cells in every row, the heading row included, so a missing blank or an extra cell is
    // caught.
    EXPECT_EQ(sheet.cells.size(), 3 * (rows.size() + 1));
    for (std::size_t r = 0; r <= rows.size(); ++r) {
        for (unsigned c = 0; c < 3; ++c) {
            const Cell* cell = sheet.At(static_cast<unsigned>(r), c);
            ASSERT_NE(cell, nullptr) << r << "," << c;
            ASSERT_LT(cell->xf, sheet.xfFormats.size());
            // The xf index must be in range and map to format 49, for blank cells as much as for
            // text.
            EXPECT_EQ(sheet.xfFormats[cell->xf], 49u) << r << "," << c;
            // Row 0 holds the headings; later rows convert the stored GBK values, and ASCII prices
            // and addresses pass through GbkToUtf8 unchanged.
            std::string expected = r == 0 ? headings[c]
                                          : GbkToUtf8(c == 0   ? rows[r - 1].name
                                                      : c == 1 ? rows[r - 1].price
                                                               : rows[r - 1].address);
            // An empty value must be a blank record and a non-empty one a string cell; blank cells
            // keep empty text, so text must match either way.
            EXPECT_EQ(cell->blank, expected.empty()) << r << "," << c;
            EXPECT_EQ(cell->text, expected) << r << "," << c;
        }
    }
}

// ---- fixtures ------------------------------------------------------------------------------

ItemRow Row(const std::string& nameUtf8, const std::string& price, const std::string& address,
            const std::string& id = "1") {
    // Tests write names in UTF-8 and rows keep them as GBK, as the list does; the id defaults to
    // "1".
    return ItemRow{Gbk(nameUtf8), price, address, id};
}

// Names are nameRepeats copies of one 10-character title plus the index, so each is unique; prices
// cycle with i % 500, so they repeat; addresses are unique. For example, i = 1234 gives "234.00"
// and id=1000001234.
std::vector<ItemRow> LongList(std::size_t count, std::size_t nameRepeats) {
    std::vector<ItemRow> rows;
    std::string title;
    for (std::size_t k = 0; k < nameRepeats; ++k) title += "韩版修身长袖衬衫男装";
    for (std::size_t i = 0; i < count; ++i) {
        rows.push_back(Row(title + " " + std::to_string(i), std::to_string(i % 500) + ".00",
                           "http://item.test/item.htm?id=" + std::to_string(1000000000 + i),
                           std::to_string(i)));
    }
    return rows;
}

class SpreadsheetFolder : public ::testing::Test {
protected:
    // Fails the test before its body when the temporary folder could not be made.
    void SetUp() override { ASSERT_FALSE(temp_.Path().empty()); }
    std::string PathOf(const std::string& name) const { return (folder_ / name).string(); }
    testsupport::TempFolder temp_;
    // Declared after temp_, so it is built from temp_'s path.
    std::filesystem::path folder_{temp_.Path()};
};

// ---- tests ---------------------------------------------------------------------------------

TEST(ListSpreadsheet, EveryValueReadsBackAsTextInItsColumn) {
    const std::vector<ItemRow> rows = {
        Row("纯棉短袖T恤 夏季新款", "59.00", "http://item.test/item.htm?id=520000000001", "9"),
        Row("无价格的宝贝", "", "http://item.test/item.htm?id=520000000002"),
        // Digit strings that a number cell would round or strip of leading zeros.
        Row("12345678901234567890", "0012.50", "000123456789012345678"),
        Row("=SUM(A1:A2)", "59.00", ""),
        Row("", "1E5", "http://item.test/?a=1&b=\"2\""),
    };
    // The whole file comes back as bytes, so no disk access is needed.
    const std::string file = BuildListSpreadsheet(rows);
    auto read = ReadSpreadsheet(file);
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->inMiniStream) << "a small workbook belongs in the mini stream";
    ExpectCells(read->sheet, rows);
    EXPECT_EQ(read->sheet.continueRecords, 0u);
    // "59.00" twice: one shared string, two references.
    EXPECT_EQ(read->sheet.stringRefs, 3u + 12u);
    EXPECT_EQ(read->sheet.uniqueStrings, 3u + 11u);
}

TEST(ListSpreadsheet, EmptyListHasOnlyTheHeadings) {
    auto read = ReadSpreadsheet(BuildListSpreadsheet({}));
    ASSERT_TRUE(read);
    ExpectCells(read->sheet, {});
}

TEST(ListSpreadsheet, LongListContinuesTheStringTable) {
    // 1000 long titles and one title longer than a record: the string table runs over many
    // CONTINUE records and one string is split across several of them.
    std::vector<ItemRow> rows = LongList(1000, 6);
    // The inserted row starts with an empty name and gets 1200 copies of a 4-character word: 4800
    // characters, 9600 bytes at two bytes each, more than one record's 8224, so the string is
    // split across records.
    rows.insert(rows.begin() + 500, Row(std::string(), "1.00", "http://item.test/long"));
    for (int k = 0; k < 1200; ++k) rows[500].name += Gbk("超长标题");
    const std::string file = BuildListSpreadsheet(rows);
    auto read = ReadSpreadsheet(file);
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->inMiniStream);
    // More than 10 continuation records, so the string table spans many of them.
    EXPECT_GT(read->sheet.continueRecords, 10u);
    ExpectCells(read->sheet, rows);
}

TEST(ListSpreadsheet, LargeFileNeedsMoreThanTheHeaderFatTable) {
    // Over 7 MB of titles: the FAT sector list goes on in DIFAT sectors.
    const std::vector<ItemRow> rows = LongList(7000, 60);
    const std::string file = BuildListSpreadsheet(rows);
    // 109 * 128 * 512 = 7,143,424 bytes is the most that the 109 FAT sectors named in the header
    // can map, so this file needs DIFAT sectors.
    ASSERT_GT(file.size(), 109u * 128 * 512);
    auto read = ReadSpreadsheet(file);
    ASSERT_TRUE(read);
    ExpectCells(read->sheet, rows);
}

TEST(ListSpreadsheet, FullSheetKeepsItsLastRow) {
    // 65535 rows below the headings, the most a sheet holds: the last is row 65536.
    std::vector<ItemRow> rows(kMaxSpreadsheetRows, Row("宝贝", "9.90", "http://item.test/"));
    // An empty price in the last row checks that a blank cell is kept at the very end.
    rows.back() = Row("最后一个宝贝", "", "http://item.test/last");
    auto read = ReadSpreadsheet(BuildListSpreadsheet(rows));
    ASSERT_TRUE(read);
    ExpectCells(read->sheet, rows);
}

TEST(ListSpreadsheet, OverlongValueIsCutAtTheCellLimit) {
    std::string name;
    // kMaxSpreadsheetCellChars + 100 characters, each three UTF-8 bytes.
    for (std::size_t k = 0; k < kMaxSpreadsheetCellChars + 100; ++k) name += "长";
    auto read = ReadSpreadsheet(BuildListSpreadsheet({Row(name, "1", "a")}));
    ASSERT_TRUE(read);
    const Cell* cell = read->sheet.At(1, 0);
    ASSERT_NE(cell, nullptr);
    // Three UTF-8 bytes a character: the cell keeps exactly the first 32767 of them.
    EXPECT_EQ(cell->text.size(), 3 * kMaxSpreadsheetCellChars);
    // The kept text must be a prefix of the name, so the cut drops characters only from the end.
    EXPECT_TRUE(name.compare(0, cell->text.size(), cell->text) == 0);
}

TEST_F(SpreadsheetFolder, WritesTheListToThePath) {
    ItemList list;
    list.AppendRow(Row("纯棉短袖T恤", "59.00", "http://item.test/item.htm?id=1"));
    const std::string path = PathOf(kListSpreadsheetName);
    // Set beforehand, so the check below shows that success clears the message.
    std::string error = "stale";
    ASSERT_TRUE(WriteListSpreadsheet(path, list, error));
    EXPECT_EQ(error, "");
    std::string bytes;
    ASSERT_TRUE(ReadWholeFile(path, bytes));
    // The file on disk must be byte for byte what BuildListSpreadsheet returns for the same rows.
    EXPECT_EQ(bytes, BuildListSpreadsheet(list.Rows()));
}

TEST_F(SpreadsheetFolder, RefusesWhatItCannotWrite) {
    ItemList list;
    list.AppendRow(Row("宝贝", "1", "a"));
    std::string error;
    // The missing subfolder makes the write fail, and the error names the path.
    EXPECT_FALSE(WriteListSpreadsheet(PathOf("missing/temp.xls"), list, error));
    EXPECT_NE(error.find("missing/temp.xls"), std::string::npos);

    // One row more than a sheet holds: refused whole, nothing written.
    ItemList tooLong;
    tooLong.ReplaceAll(std::vector<ItemRow>(kMaxSpreadsheetRows + 1, Row("宝贝", "1", "a")));
    // Too many rows: BuildListSpreadsheet returns an empty string instead of a cut-short file.
    EXPECT_EQ(BuildListSpreadsheet(tooLong.Rows()), "");
    error.clear();
    EXPECT_FALSE(WriteListSpreadsheet(PathOf("temp.xls"), tooLong, error));
    EXPECT_NE(error, "");
    EXPECT_FALSE(std::filesystem::exists(PathOf("temp.xls")));
    // The folder stays empty, so a refused write leaves no partial or temporary file.
    EXPECT_TRUE(std::filesystem::is_empty(folder_));
}

// ---- a spreadsheet program reads it ----------------------------------------------------------

bool OnPath(const std::string& program) {
    // Searches each folder in PATH for an executable with this name; with no PATH set, it finds
    // nothing.
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::string_view rest = path;
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const std::string folder(rest.substr(0, colon));
        // Empty entries, such as the one from "::", are skipped.
        if (!folder.empty() && ::access((folder + "/" + program).c_str(), X_OK) == 0) return true;
        // The last folder has no colon after it, so the search ends after it.
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return false;
}

std::vector<std::vector<std::string>> ParseCsv(std::string_view text) {
    // Starts with one row of one empty field, so the first character always has a field to join.
    std::vector<std::vector<std::string>> rows(1, std::vector<std::string>(1));
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            // Inside quotes, "" stands for one quote character, and a single " closes the quotes;
            // commas and newlines inside quotes are kept as text.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                rows.back().back() += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                rows.back().back() += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            rows.back().emplace_back();
        } else if (c == '\n') {
            // A newline outside quotes starts a new row with one empty field; \r is dropped, so
            // CRLF lines parse the same as LF lines.
            rows.emplace_back(1);
        } else if (c != '\r') {
            rows.back().back() += c;
        }
    }
    // A trailing newline leaves one empty row, which is removed: a,"b""c"\n gives one row, {a,
    // b"c}.
    if (rows.back().size() == 1 && rows.back()[0].empty()) rows.pop_back();
    return rows;
}

std::string ShellQuoted(const std::string& text) {
    std::string out = "'";
    // Each ' becomes '\'' (close the quotes, an escaped quote, open again): it's gives 'it'\''s'.
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

TEST_F(SpreadsheetFolder, SpreadsheetProgramOpensTheFile) {
    // LibreOffice is used when present, otherwise ssconvert; with neither, the test is skipped.
    const bool office = OnPath("soffice") || OnPath("libreoffice");
    if (!office && !OnPath("ssconvert")) GTEST_SKIP() << "no spreadsheet program installed";

    std::vector<ItemRow> rows = {
        Row("纯棉短袖T恤 夏季新款", "59.00", "http://item.test/item.htm?id=520000000001"),
        Row("无价格的宝贝", "", "http://item.test/item.htm?id=2"),
        Row("12345678901234567890", "0012.50", "000123456789012345678"),
        Row("引号\"和,逗号", "1E5", "=1+1"),
    };
    const std::vector<ItemRow> longRows = LongList(1000, 6);
    std::string error;
    ItemList small, large;
    small.ReplaceAll(rows);
    large.ReplaceAll(longRows);
    ASSERT_TRUE(WriteListSpreadsheet(PathOf("small.xls"), small, error));
    ASSERT_TRUE(WriteListSpreadsheet(PathOf("large.xls"), large, error));

    // The program's profile and caches stay in the test folder.
    const std::string home = PathOf("home");
    std::filesystem::create_directories(home);
    std::string command =
        "cd " + ShellQuoted(folder_.string()) + " && HOME=" + ShellQuoted(home) + " timeout 300 ";
    if (office) {
        // Converts both files in one headless run, keeping its profile under the test's home
        // folder.
        command += std::string(OnPath("soffice") ? "soffice" : "libreoffice") +
                   " --headless --norestore " +
                   ShellQuoted("-env:UserInstallation=file://" + home + "/profile") +
                   " --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76,1' "
                   "small.xls large.xls >/dev/null 2>&1";
    } else {
        // Each file is converted in turn; && stops at the first failure, so the exit status below
        // reports it.
        command +=
            "sh -c 'ssconvert small.xls small.csv && ssconvert large.xls large.csv' "
            ">/dev/null 2>&1";
    }
    // A nonzero status fails the test and prints the exact command run.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    // Each output name is paired with the rows written to its file.
    for (const auto& [name, expected] : {std::pair{"small", rows}, std::pair{"large", longRows}}) {
        SCOPED_TRACE(name);
        std::string csv;
        ASSERT_TRUE(ReadWholeFile(PathOf(std::string(name) + ".csv"), csv));
        const auto table = ParseCsv(csv);
        ASSERT_EQ(table.size(), expected.size() + 1);
        EXPECT_EQ(table[0], (std::vector<std::string>{"宝贝名称", "宝贝价格", "宝贝地址"}));
        for (std::size_t r = 0; r < expected.size(); ++r) {
            // Prices and addresses are compared as written, so text cells must keep "0012.50",
            // "1E5" and "=1+1" unconverted.
            std::vector<std::string> want = {GbkToUtf8(expected[r].name), expected[r].price,
                                             expected[r].address};
            // A trailing empty cell may be left out of a line.
            std::vector<std::string> got = table[r + 1];
            // Pads a short line with empty fields: "a,b" becomes {a, b, ""}.
            got.resize(3);
            EXPECT_EQ(got, want) << "row " << r + 2;
        }
    }
}

}  // namespace
}  // namespace tessaloom
