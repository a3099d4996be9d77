#include "listing/spreadsheet_file.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <unordered_map>

#include "support/file_io.h"
#include "support/gbk_text.h"

namespace tessaloom {
namespace {

// ---- little-endian output ------------------------------------------------------------------

void Put8(std::string& out, unsigned value) { out.push_back(static_cast<char>(value & 0xFF)); }
void Put16(std::string& out, unsigned value) {
    Put8(out, value);
    Put8(out, value >> 8);
}
void Put32(std::string& out, std::uint32_t value) {
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}
void Patch32(std::string& out, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// ---- text ----------------------------------------------------------------------------------

using Utf16 = std::u16string;

// GBK to UTF-16, cut at kMaxSpreadsheetCellChars without splitting a surrogate pair.
Utf16 CellText(const std::string& gbk) {
    const std::string utf8 = GbkToUtf8(gbk);
    Utf16 text;
    text.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        const unsigned char lead = static_cast<unsigned char>(utf8[i]);
        std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        char32_t code = length == 1   ? lead
                        : length == 2 ? lead & 0x1F
                        : length == 3 ? lead & 0x0F
                                      : lead & 0x07;
        bool valid = lead < 0x80 || (lead >= 0xC2 && lead <= 0xF4);
        for (std::size_t k = 1; valid && k < length; ++k) {
            if (i + k >= utf8.size() || (static_cast<unsigned char>(utf8[i + k]) & 0xC0) != 0x80) {
                valid = false;
                length = k;
                break;
            }
            code = (code << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        }
        if (!valid) code = 0xFFFD;
        i += length;
        const std::size_t units = code >= 0x10000 ? 2 : 1;
        if (text.size() + units > kMaxSpreadsheetCellChars) break;
        if (units == 2) {
            code -= 0x10000;
            text.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            text.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            text.push_back(static_cast<char16_t>(code));
        }
    }
    return text;
}

// ---- BIFF8 records -------------------------------------------------------------------------

constexpr std::size_t kMaxRecordData = 8224;

enum RecordType : unsigned {
    kBof = 0x0809,
    kEof = 0x000A,
    kCodePage = 0x0042,
    kWindow1 = 0x003D,
    kFont = 0x0031,
    kXf = 0x00E0,
    kStyle = 0x0293,
    kBoundSheet = 0x0085,
    kSst = 0x00FC,
    kContinue = 0x003C,
    kExtSst = 0x00FF,
    kColInfo = 0x007D,
    kDimensions = 0x0200,
    kRow = 0x0208,
    kLabelSst = 0x00FD,
    kBlank = 0x0201,
    kWindow2 = 0x023E,
};

void PutRecord(std::string& stream, unsigned type, std::string_view data) {
    Put16(stream, type);
    Put16(stream, static_cast<unsigned>(data.size()));
    stream.append(data);
}

void PutBof(std::string& stream, unsigned substreamType) {
    std::string data;
    Put16(data, 0x0600);  // BIFF8
    Put16(data, substreamType);
    Put16(data, 0x0DBB);  // build
    Put16(data, 0x07CC);  // year
    Put32(data, 0);       // file history
    Put32(data, 6);       // lowest version that may read it: BIFF8
    PutRecord(stream, kBof, data);
}

// Style XFs 0-14 as every workbook has them, 15 the default cell XF, 16 the text cell XF.
constexpr unsigned kTextXf = 16;
constexpr unsigned kTextFormat = 49;  // built-in "@"

void PutXf(std::string& stream, unsigned font, unsigned format, bool style) {
    std::string data;
    Put16(data, font);
    Put16(data, format);
    Put16(data, style ? 0xFFF5 : 0x0001);  // locked; a style XF has no parent
    Put8(data, 0x20);                      // general, bottom aligned
    Put8(data, 0);                         // no rotation
    Put8(data, 0);                         // no indent
    // A cell XF names the attributes it sets itself rather than taking from its style.
    Put8(data, style ? 0 : (format != 0 ? 0x04 : 0));
    Put32(data, 0);       // no borders
    Put32(data, 0);       // no border colours, no fill
    Put16(data, 0x20C0);  // automatic pattern colours
    PutRecord(stream, kXf, data);
}

void PutFont(std::string& stream) {
    static const Utf16 kFace = u"宋体";
    std::string data;
    Put16(data, 220);     // 11 point
    Put16(data, 0);       // plain
    Put16(data, 0x7FFF);  // automatic colour
    Put16(data, 400);     // normal weight
    Put16(data, 0);       // no super/subscript
    Put8(data, 0);        // no underline
    Put8(data, 0);        // family
    Put8(data, 134);      // GB2312 character set
    Put8(data, 0);
    Put8(data, static_cast<unsigned>(kFace.size()));
    Put8(data, 1);  // UTF-16
    for (char16_t unit : kFace) Put16(data, unit);
    PutRecord(stream, kFont, data);
}

// The shared string table, split into CONTINUE records where it outgrows one record. A string's
// header never ends a record alone, and a continued string starts its part with its option byte.
class SharedStrings {
public:
    std::uint32_t Add(const Utf16& text) {
        ++references_;
        auto [it, added] = index_.try_emplace(text, static_cast<std::uint32_t>(strings_.size()));
        if (added) strings_.push_back(text);
        return it->second;
    }

    // Appends SST (+ CONTINUE) and EXTSST to the stream.
    void Write(std::string& stream) const {
        const std::size_t unique = strings_.size();
        const std::size_t perBucket = std::max<std::size_t>(unique / 128 + 1, 8);
        struct Bucket {
            std::uint32_t streamPos;
            unsigned recordOffset;
        };
        std::vector<Bucket> buckets;

        std::vector<std::string> records(1);
        Put32(records[0], references_);
        Put32(records[0], static_cast<std::uint32_t>(unique));
        std::size_t recordStart = stream.size();  // header of the current record
        auto startContinue = [&] {
            recordStart += 4 + records.back().size();
            records.emplace_back();
        };
        for (std::size_t s = 0; s < unique; ++s) {
            const Utf16& text = strings_[s];
            const std::size_t header = 3 + (text.empty() ? 0 : 2);
            if (records.back().size() + header > kMaxRecordData) startContinue();
            if (s % perBucket == 0) {
                const std::size_t offset = 4 + records.back().size();
                buckets.push_back({static_cast<std::uint32_t>(recordStart + offset),
                                   static_cast<unsigned>(offset)});
            }
            Put16(records.back(), static_cast<unsigned>(text.size()));
            Put8(records.back(), 1);  // UTF-16, no rich text, no extension
            std::size_t done = 0;
            while (done < text.size()) {
                const std::size_t room = (kMaxRecordData - records.back().size()) / 2;
                std::size_t count = std::min(room, text.size() - done);
                // A surrogate pair stays in one record.
                if (count > 0 && done + count < text.size() && text[done + count - 1] >= 0xD800 &&
                    text[done + count - 1] < 0xDC00) {
                    --count;
                }
                if (count == 0) {
                    startContinue();
                    Put8(records.back(), 1);  // the rest of the string: UTF-16
                    continue;
                }
                std::string& record = records.back();
                const std::size_t at = record.size();
                record.resize(at + 2 * count);
                for (std::size_t k = 0; k < count; ++k) {
                    record[at + 2 * k] = static_cast<char>(text[done + k] & 0xFF);
                    record[at + 2 * k + 1] = static_cast<char>(text[done + k] >> 8);
                }
                done += count;
            }
        }
        PutRecord(stream, kSst, records[0]);
        for (std::size_t r = 1; r < records.size(); ++r) PutRecord(stream, kContinue, records[r]);

        std::string ext;
        Put16(ext, static_cast<unsigned>(perBucket));
        for (const Bucket& bucket : buckets) {
            Put32(ext, bucket.streamPos);
            Put16(ext, bucket.recordOffset);
            Put16(ext, 0);
        }
        PutRecord(stream, kExtSst, ext);
    }

private:
    std::vector<Utf16> strings_;
    std::unordered_map<Utf16, std::uint32_t> index_;
    std::uint32_t references_ = 0;
};

constexpr unsigned kColumns = 3;

// Cell values: the string index of each cell, row by row (the headings first), or kBlankCell.
constexpr std::uint32_t kBlankCell = 0xFFFFFFFF;

std::vector<std::uint32_t> CollectCells(const std::vector<ItemRow>& rows, SharedStrings& strings) {
    static const std::string kHeadings[kColumns] = {Gbk("宝贝名称"), Gbk("宝贝价格"),
                                                    Gbk("宝贝地址")};
    std::vector<std::uint32_t> cells;
    cells.reserve((rows.size() + 1) * kColumns);
    auto addCell = [&](const std::string& gbk) {
        Utf16 text = CellText(gbk);
        cells.push_back(text.empty() ? kBlankCell : strings.Add(text));
    };
    for (const std::string& heading : kHeadings) addCell(heading);
    for (const ItemRow& row : rows) {
        addCell(row.name);
        addCell(row.price);
        addCell(row.address);
    }
    return cells;
}

// The workbook globals: code page, window, fonts, formats, the one sheet's entry and the
// shared strings. Gives the place of the sheet's position, which is known only later.
std::size_t WriteWorkbookGlobals(std::string& stream, const SharedStrings& strings) {
    PutBof(stream, 0x0005);
    {
        std::string data;
        Put16(data, 1200);  // strings are UTF-16
        PutRecord(stream, kCodePage, data);
    }
    {
        std::string data;
        Put16(data, 0);
        Put16(data, 0);
        Put16(data, 0x4000);  // window size
        Put16(data, 0x2000);
        Put16(data, 0x0038);  // horizontal and vertical scroll bars, sheet tabs
        Put16(data, 0);       // active sheet
        Put16(data, 0);       // first visible tab
        Put16(data, 1);       // selected sheets
        Put16(data, 0x0258);  // tab bar width
        PutRecord(stream, kWindow1, data);
    }
    // Font index 4 does not exist in this format: five records give fonts 0-3 and 5.
    for (int i = 0; i < 5; ++i) PutFont(stream);
    for (int i = 0; i < 15; ++i) PutXf(stream, 0, 0, true);
    PutXf(stream, 0, 0, false);
    PutXf(stream, 0, kTextFormat, false);
    {
        std::string data;
        Put16(data, 0x8000);  // built-in style on XF 0
        Put8(data, 0);        // "Normal"
        Put8(data, 0xFF);
        PutRecord(stream, kStyle, data);
    }
    std::size_t sheetPositionAt = 0;
    {
        static const std::string_view kSheetName = "Sheet1";
        std::string data;
        Put32(data, 0);  // position of the sheet's BOF, filled in below
        Put8(data, 0);   // visible
        Put8(data, 0);   // worksheet
        Put8(data, static_cast<unsigned>(kSheetName.size()));
        Put8(data, 0);  // 8-bit characters
        data.append(kSheetName);
        sheetPositionAt = stream.size() + 4;
        PutRecord(stream, kBoundSheet, data);
    }
    strings.Write(stream);
    PutRecord(stream, kEof, {});

    return sheetPositionAt;
}

// The sheet: column widths, dimensions, the rows in blocks and the window.
void WriteSheet(std::string& stream, const std::vector<std::uint32_t>& cells,
                std::size_t rowCount) {
    PutBof(stream, 0x0010);
    {
        // Column widths in 1/256 of a character: a long name, a price, an address.
        static const unsigned kWidths[kColumns] = {50 * 256, 10 * 256, 45 * 256};
        for (unsigned column = 0; column < kColumns; ++column) {
            std::string data;
            Put16(data, column);
            Put16(data, column);
            Put16(data, kWidths[column]);
            Put16(data, kTextXf);
            Put16(data, 0);
            Put16(data, 0);
            PutRecord(stream, kColInfo, data);
        }
    }
    {
        std::string data;
        Put32(data, 0);
        Put32(data, static_cast<std::uint32_t>(rowCount));
        Put16(data, 0);
        Put16(data, kColumns);
        Put16(data, 0);
        PutRecord(stream, kDimensions, data);
    }
    // Rows go in blocks of 32: the block's ROW records, then its cells.
    for (std::size_t blockStart = 0; blockStart < rowCount; blockStart += 32) {
        const std::size_t blockEnd = std::min(rowCount, blockStart + 32);
        for (std::size_t row = blockStart; row < blockEnd; ++row) {
            std::string data;
            Put16(data, static_cast<unsigned>(row));
            Put16(data, 0);
            Put16(data, kColumns);
            Put16(data, 0x00FF);  // default height
            Put16(data, 0);
            Put16(data, 0);
            Put16(data, 0x0100);
            Put16(data, 0x000F);
            PutRecord(stream, kRow, data);
        }
        for (std::size_t row = blockStart; row < blockEnd; ++row) {
            for (unsigned column = 0; column < kColumns; ++column) {
                const std::uint32_t value = cells[row * kColumns + column];
                std::string data;
                Put16(data, static_cast<unsigned>(row));
                Put16(data, column);
                Put16(data, kTextXf);
                if (value == kBlankCell) {
                    PutRecord(stream, kBlank, data);
                } else {
                    Put32(data, value);
                    PutRecord(stream, kLabelSst, data);
                }
            }
        }
    }
    {
        std::string data;
        Put16(data, 0x06B6);  // grid, headers, zeros, outline; selected, shown
        Put16(data, 0);       // top row
        Put16(data, 0);       // left column
        Put16(data, 0x0040);  // automatic grid colour
        Put16(data, 0);
        Put16(data, 0);
        Put16(data, 0);
        Put32(data, 0);
        PutRecord(stream, kWindow2, data);
    }
    PutRecord(stream, kEof, {});
}

std::string BuildWorkbookStream(const std::vector<ItemRow>& rows) {
    SharedStrings strings;
    const std::vector<std::uint32_t> cells = CollectCells(rows, strings);
    std::string stream;
    const std::size_t sheetPositionAt = WriteWorkbookGlobals(stream, strings);
    Patch32(stream, sheetPositionAt, static_cast<std::uint32_t>(stream.size()));
    WriteSheet(stream, cells, rows.size() + 1);
    return stream;
}

// ---- OLE2 compound file --------------------------------------------------------------------

constexpr std::size_t kSectorSize = 512;
constexpr std::size_t kMiniSectorSize = 64;
constexpr std::size_t kMiniStreamCutoff = 4096;
constexpr std::size_t kEntriesPerSector = kSectorSize / 4;
constexpr std::size_t kHeaderDifatEntries = 109;
constexpr std::uint32_t kDifSect = 0xFFFFFFFC;
constexpr std::uint32_t kFatSect = 0xFFFFFFFD;
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t kFreeSect = 0xFFFFFFFF;
constexpr std::uint32_t kNoStream = 0xFFFFFFFF;

std::size_t SectorsFor(std::size_t bytes, std::size_t sectorSize) {
    return (bytes + sectorSize - 1) / sectorSize;
}

void PutDirectoryEntry(std::string& out, std::u16string_view name, unsigned type,
                       std::uint32_t child, std::uint32_t start, std::uint32_t size) {
    const std::size_t begin = out.size();
    for (char16_t unit : name) Put16(out, unit);
    if (!name.empty()) Put16(out, 0);
    out.resize(begin + 64, '\0');
    Put16(out, name.empty() ? 0 : static_cast<unsigned>((name.size() + 1) * 2));
    Put8(out, type);
    Put8(out, type == 0 ? 0 : 1);  // black
    Put32(out, kNoStream);         // left sibling
    Put32(out, kNoStream);         // right sibling
    Put32(out, child);
    out.append(16, '\0');  // class id
    Put32(out, 0);         // state bits
    out.append(16, '\0');  // creation and modification times
    Put32(out, start);
    Put32(out, size);
    Put32(out, 0);
}

// One stream "Workbook" in a version 3 compound file. A stream under the cut-off lives in the
// mini stream, as readers expect.
// Where each part of the compound file goes, in sectors: the FAT, the DIFAT, the mini FAT, the
// directory, then the data (the workbook itself, or the mini stream that holds it).
struct CompoundLayout {
    bool inMiniStream = false;
    std::size_t miniSectors = 0, miniFatSectors = 0, dataSectors = 0;
    std::size_t fatSectors = 0, difatSectors = 0;
    static constexpr std::size_t kDirectorySectors = 1;
    std::size_t FirstDifat() const { return fatSectors; }
    std::size_t FirstMiniFat() const { return FirstDifat() + difatSectors; }
    std::size_t FirstDirectory() const { return FirstMiniFat() + miniFatSectors; }
    std::size_t FirstData() const { return FirstDirectory() + kDirectorySectors; }
    std::size_t TotalSectors() const { return FirstData() + dataSectors; }
};

CompoundLayout PlanCompoundFile(std::size_t workbookSize) {
    CompoundLayout layout;
    layout.inMiniStream = workbookSize < kMiniStreamCutoff;
    if (layout.inMiniStream) {
        layout.miniSectors = SectorsFor(workbookSize, kMiniSectorSize);
        layout.miniFatSectors = SectorsFor(layout.miniSectors * 4, kSectorSize);
        layout.dataSectors = SectorsFor(layout.miniSectors * kMiniSectorSize, kSectorSize);
    } else {
        layout.dataSectors = SectorsFor(workbookSize, kSectorSize);
    }
    // The FAT covers itself and the DIFAT as well: grow both until they stop growing.
    for (;;) {
        const std::size_t total = layout.fatSectors + layout.difatSectors + layout.miniFatSectors +
                                  CompoundLayout::kDirectorySectors + layout.dataSectors;
        const std::size_t fat = SectorsFor(total, kEntriesPerSector);
        const std::size_t difat = fat > kHeaderDifatEntries
                                      ? SectorsFor(fat - kHeaderDifatEntries, kEntriesPerSector - 1)
                                      : 0;
        if (fat == layout.fatSectors && difat == layout.difatSectors) break;
        layout.fatSectors = fat;
        layout.difatSectors = difat;
    }
    return layout;
}

void PutFat(std::string& out, const CompoundLayout& layout) {
    std::vector<std::uint32_t> fat(layout.fatSectors * kEntriesPerSector, kFreeSect);
    auto chain = [&fat](std::size_t first, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            fat[first + i] =
                i + 1 < count ? static_cast<std::uint32_t>(first + i + 1) : kEndOfChain;
        }
    };
    for (std::size_t i = 0; i < layout.fatSectors; ++i) fat[i] = kFatSect;
    for (std::size_t i = 0; i < layout.difatSectors; ++i) fat[layout.FirstDifat() + i] = kDifSect;
    chain(layout.FirstMiniFat(), layout.miniFatSectors);
    chain(layout.FirstDirectory(), CompoundLayout::kDirectorySectors);
    chain(layout.FirstData(), layout.dataSectors);
    for (std::uint32_t entry : fat) Put32(out, entry);
}

void PutCompoundHeader(std::string& out, const CompoundLayout& layout) {
    out.append("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    out.append(16, '\0');
    Put16(out, 0x003E);  // minor version
    Put16(out, 0x0003);  // major version: 512-byte sectors
    Put16(out, 0xFFFE);  // little-endian
    Put16(out, 9);       // sector shift
    Put16(out, 6);       // mini sector shift
    out.append(6, '\0');
    Put32(out, 0);  // directory sectors (version 3: none counted)
    Put32(out, static_cast<std::uint32_t>(layout.fatSectors));
    Put32(out, static_cast<std::uint32_t>(layout.FirstDirectory()));
    Put32(out, 0);  // transactions
    Put32(out, static_cast<std::uint32_t>(kMiniStreamCutoff));
    Put32(out,
          layout.miniFatSectors ? static_cast<std::uint32_t>(layout.FirstMiniFat()) : kEndOfChain);
    Put32(out, static_cast<std::uint32_t>(layout.miniFatSectors));
    Put32(out, layout.difatSectors ? static_cast<std::uint32_t>(layout.FirstDifat()) : kEndOfChain);
    Put32(out, static_cast<std::uint32_t>(layout.difatSectors));
    for (std::size_t i = 0; i < kHeaderDifatEntries; ++i) {
        Put32(out, i < layout.fatSectors ? static_cast<std::uint32_t>(i) : kFreeSect);
    }
}

// The FAT sectors the header's 109 entries do not reach, each DIFAT sector ending with the
// next one's place.
void PutDifat(std::string& out, const CompoundLayout& layout) {
    for (std::size_t d = 0; d < layout.difatSectors; ++d) {
        for (std::size_t k = 0; k < kEntriesPerSector - 1; ++k) {
            const std::size_t fatIndex = kHeaderDifatEntries + d * (kEntriesPerSector - 1) + k;
            Put32(out,
                  fatIndex < layout.fatSectors ? static_cast<std::uint32_t>(fatIndex) : kFreeSect);
        }
        Put32(out, d + 1 < layout.difatSectors
                       ? static_cast<std::uint32_t>(layout.FirstDifat() + d + 1)
                       : kEndOfChain);
    }
}

void PutMiniFat(std::string& out, const CompoundLayout& layout) {
    if (layout.miniFatSectors == 0) return;
    const std::size_t begin = out.size();
    for (std::size_t i = 0; i < layout.miniSectors; ++i) {
        Put32(out, i + 1 < layout.miniSectors ? static_cast<std::uint32_t>(i + 1) : kEndOfChain);
    }
    out.resize(begin + layout.miniFatSectors * kSectorSize, '\xFF');
}

void PutDirectory(std::string& out, const CompoundLayout& layout, std::size_t workbookSize) {
    const bool mini = layout.inMiniStream;
    const std::uint32_t rootStart =
        mini && layout.dataSectors ? static_cast<std::uint32_t>(layout.FirstData()) : kEndOfChain;
    const std::uint32_t rootSize =
        mini ? static_cast<std::uint32_t>(layout.miniSectors * kMiniSectorSize) : 0;
    const std::uint32_t workbookStart = mini ? (layout.miniSectors ? 0 : kEndOfChain)
                                             : static_cast<std::uint32_t>(layout.FirstData());
    PutDirectoryEntry(out, u"Root Entry", 5, 1, rootStart, rootSize);
    PutDirectoryEntry(out, u"Workbook", 2, kNoStream, workbookStart,
                      static_cast<std::uint32_t>(workbookSize));
    PutDirectoryEntry(out, u"", 0, kNoStream, 0, 0);
    PutDirectoryEntry(out, u"", 0, kNoStream, 0, 0);
}

std::string BuildCompoundFile(const std::string& workbook) {
    const CompoundLayout layout = PlanCompoundFile(workbook.size());
    std::string out;
    out.reserve((layout.TotalSectors() + 1) * kSectorSize);
    PutCompoundHeader(out, layout);
    PutFat(out, layout);
    PutDifat(out, layout);
    PutMiniFat(out, layout);
    PutDirectory(out, layout, workbook.size());
    out.append(workbook);
    out.resize((layout.TotalSectors() + 1) * kSectorSize, '\0');
    return out;
}

}  // namespace

std::string BuildListSpreadsheet(const std::vector<ItemRow>& rows) {
    if (rows.size() > kMaxSpreadsheetRows) return {};
    return BuildCompoundFile(BuildWorkbookStream(rows));
}

bool WriteListSpreadsheet(const std::string& path, const ItemList& list, std::string& error) {
    const std::vector<ItemRow> rows = list.Rows();
    if (rows.size() > kMaxSpreadsheetRows) {
        error = Gbk("宝贝列表有 ") + std::to_string(rows.size()) + Gbk(" 行，表格文件最多容纳 ") +
                std::to_string(kMaxSpreadsheetRows) + Gbk(" 行！");
        return false;
    }
    if (!WriteFileAtomically(path, BuildListSpreadsheet(rows))) {
        error = Gbk("无法写入表格文件：") + path;
        return false;
    }
    error.clear();
    return true;
}

}  // namespace tessaloom
