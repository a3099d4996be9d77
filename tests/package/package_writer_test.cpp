/*
 * Checks the package writer's text output: picture types sniffed from leading bytes, folder names
 * cut from titles, the two layouts' headers and rows, and the package write with its logged
 * outcome. Rows are built with BuildPackageRow from an ItemRecord and then turned into file bytes,
 * either by PackageText, whose output starts with the layout's header, or by replacing
 * kQuoteMarker with a double quote. The result is read back with a small CSV reader, so column
 * counts and the position of each value can be checked. The write tests use a temporary folder
 * and, on Linux where mounting is allowed, a 128 KiB tmpfs for a full disk.
 */
#include "package/package_writer.h"

#include <gtest/gtest.h>
#ifdef __linux__
#include <sys/mount.h>
#endif

#include <cstdio>
#include <filesystem>
#include <vector>

#include "common/recording_log.h"
#include "common/temp_folder.h"
#include "package/field_transforms.h"
#include "package/job_state.h"
#include "package/pictures.h"
#include "support/file_io.h"
#include "support/gbk_text.h"

namespace tessaloom {
namespace {

// RFC 4180 reading of one record (bytes; quotes are never part of a GBK character).
std::vector<std::string> ParseCsvRecord(std::string_view line) {
    // Returns the fields of one record with the quoting undone: for "a""b",c followed by CRLF it
    // gives a"b and c. An empty line still yields one empty field.
    std::vector<std::string> fields;
    std::string field;
    bool quoted = false;
    bool inQuotes = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (inQuotes) {
            if (c == '"') {
                // Inside quotes a doubled quote is one literal quote; a single one closes the
                // quoting, and anything after it up to the next comma is still appended to the
                // same field.
                if (i + 1 < line.size() && line[i + 1] == '"') {
                    field += '"';
                    ++i;
                } else {
                    inQuotes = false;
                }
            } else {
                field += c;
            }
        } else if (c == '"' && field.empty() && !quoted) {
            inQuotes = quoted = true;
        } else if (c == ',') {
            fields.push_back(field);
            field.clear();
            quoted = false;
        } else if (c == '\r' && i + 1 == line.size() - 1 && line[i + 1] == '\n') {
            break;
        } else {
            field += c;
        }
    }
    fields.push_back(field);
    return fields;
}

// A record with values in every field the byte-exact rows below expect, GBK-encoded where the text
// is Chinese; its description already carries doubled quotes.
ItemRecord CleanRecord() {
    ItemRecord r;
    r.title = Gbk("秋款衬衫");
    r.cid = "162104";
    r.sellerCids = "1,2";  // quoted column: a comma is fine
    r.state = Gbk("浙江");
    r.city = Gbk("杭州");
    r.price = "99";
    r.num = "195";
    r.validThru = "14";
    r.freightPayer = "1";
    r.postFee = "10.00";
    r.emsFee = "20.00";
    r.expressFee = "15.00";
    r.hasWarranty = "0";
    r.listTime = "2012-04-02 18:35:27";
    r.desc = Gbk("<img src=\"\"file:///p/a.jpg\"\">好");
    r.props = "20:1;";
    r.modified = "2012-04-03 10:00:00";
    r.approveStatus = "200";
    r.skuText = "10:5::1:10;;";
    r.inputPids = "1632501";
    r.inputStr = "2182#";
    r.outerId = "X1";
    r.propertyAlias = "1:10:red;";
    r.foodSecurityText = "contact:;supplier:;";
    r.features = "f";
    r.itemSize = "1";
    r.itemWeight = "2";
    return r;
}

// Known signatures map to a lower-case extension. Bytes that match none give their leading bytes
// in upper-case hex followed by ".JPG" (five of the six bytes of "<html>", nothing for empty
// input), and input shorter than a signature does not match it.
TEST(PackageWriter, SniffPictureExtension) {
    struct Case {
        std::string bytes;
        const char* extension;
    } cases[] = {
        {"\xFF\xD8\xFF\xE0", "jpg"},
        {std::string("\x00\x00\x02\x00\x00", 5), "tga"},
        {std::string("\x00\x00\x10\x00\x00", 5), "tga"},
        {"GIF89a", "gif"},
        {"GIF87a", "gif"},
        {"\x89PNG\r\n", "png"},
        {"BM", "bmp"},
        {"\x0A\x05", "pcx"},
        {"MM\x00*", "tiff"},
        {"II*", "tiff"},
        {std::string("\x00\x00\x01\x00\x01\x00\x20\x20", 8), "ico"},
        {std::string("\x00\x00\x10\x01\x00\x20\x20", 7), "ico"},
        {std::string("\x00\x00\x02\x00\x01\x00\x20\x20", 8), "cur"},
        {"FORM", "iff"},
        {"RIFF", "ani"},
        {"<html>", "3C68746D6C.JPG"},
        {"", ".JPG"},
        {"\xD8", "D8.JPG"},
        {"\xFF", "FF.JPG"},  // shorter than the jpg prefix
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SniffPictureExtension(c.bytes), c.extension) << c.extension;
    }
}

TEST(PackageWriter, DescriptionFolderName) {
    // Slashes, dots, spaces, colons, percent signs and backslashes are removed; other characters
    // such as '#' and GBK text stay.
    EXPECT_EQ(DescriptionFolderName("a/b.c d:e%f\\g"), "abcdefg");
    EXPECT_EQ(DescriptionFolderName(Gbk("衬衫 2182#")), Gbk("衬衫2182#"));
}

TEST(PackageWriter, DescriptionFolderNameIsCutOnACharacter) {
    // The expectations cut at 60 bytes and never inside a two-byte GBK character: after a leading
    // "a" the 29th character ends at byte 59 and the 30th would need bytes 60 and 61, so the name
    // stops at 59. Removal comes before the cut, so "a b/" plus 60 letters becomes "ab" plus 58.
    std::string forty;
    for (int i = 0; i < 40; ++i) forty += Gbk("衫");
    struct Case {
        std::string title, expected;
    } cases[] = {
        {forty, forty.substr(0, 60)},              // 30 characters
        {"a" + forty, "a" + forty.substr(0, 58)},  // 59 bytes: the 30th would split
        {std::string(70, 'x'), std::string(60, 'x')},
        {"a b/" + std::string(60, 'y'), "ab" + std::string(58, 'y')},  // cut after removing
        {Gbk("短标题"), Gbk("短标题")},
    };
    for (const Case& c : cases) {
        const std::string name = DescriptionFolderName(c.title);
        EXPECT_EQ(name, c.expected);
        EXPECT_LE(name.size(), kDescriptionFolderNameLimit);
    }
}

TEST(PackageWriter, Headers) {
    const std::string header4 = PackageHeader(PackageLayout::Version4);
    // The Version4 header is one line of 46 columns, starting with a four-character GBK title and
    // ending with a column name, a space and CRLF.
    EXPECT_EQ(header4.substr(0, 8), Gbk("宝贝名称"));
    EXPECT_EQ(header4.substr(header4.size() - 11), Gbk("宝贝链接 \r\n"));
    EXPECT_EQ(ParseCsvRecord(header4).size(), 46u);
    const std::string header5 = PackageHeader(PackageLayout::Version5);
    // Version5 opens with "version 1.00" and 47 commas, one before each further column of its 48,
    // so 12 + 47 + 2 = 61 bytes, and has three CRLF-ended lines in all.
    EXPECT_EQ(header5.substr(0, 61), "version 1.00" + std::string(47, ',') + "\r\n");
    std::size_t lines = 0;
    for (std::size_t at = 0; (at = header5.find("\r\n", at)) != std::string::npos; at += 2) ++lines;
    EXPECT_EQ(lines, 3u);
    // An unknown layout value falls back to the Version5 header.
    EXPECT_EQ(PackageHeader(static_cast<PackageLayout>(7)), header5);
}

TEST(PackageWriter, Layout4MinimalRow) {
    ItemRecord r;
    r.title = "T";
    r.cid = "16";
    r.skuText = ";";
    r.propertyAlias = ";";
    // PackageText puts the header before the rows, so dropping the header's length leaves just
    // this row.
    const std::string row =
        PackageText(BuildPackageRow(r, "", "42", PackageLayout::Version4, "mall.example"),
                    PackageLayout::Version4)
            .substr(PackageHeader(PackageLayout::Version4).size());
    EXPECT_EQ(row.rfind("\"T\",16,\"\",0,", 0), 0u) << row;
    const auto fields = ParseCsvRecord(row);
    ASSERT_EQ(fields.size(), 46u);
    EXPECT_EQ(fields[37], ";");
    // The empty columns around the SKU text are there, each written as an empty quoted value:
    // two before it, and three between it and the alias (input ids, input text, outer id).
    for (const std::size_t empty : {35u, 36u, 38u, 39u, 40u}) {
        EXPECT_EQ(fields[empty], "") << empty;
    }
    // From column 34: a 0, the empty picture text and its neighbour, the SKU text, three empty
    // values and the alias, to which Version4 adds a second ';'.
    EXPECT_NE(row.find(",0,\"\",\"\",\";\",\"\",\"\",\"\",\";;\",0,"), std::string::npos) << row;
    EXPECT_EQ(fields[41], ";;");
    // The last column is the item address built from the mall host and the id, ending in '&'.
    EXPECT_EQ(fields[45], "http://mall.example/item.htm?id=42&");
    // An unknown layout value builds no row at all, where the header falls back instead.
    EXPECT_EQ(BuildPackageRow(r, "", "42", static_cast<PackageLayout>(3), "m"), "");
}

// The clean row comes out as the listing manager's layout writes it, byte for byte.
TEST(PackageWriter, CleanRowsAreByteExact) {
    const ItemRecord r = CleanRecord();
    const std::string pic = "abc:1:0:|;def:2:0:1:10|;";
    // Replacing kQuoteMarker with a double quote gives the bytes that reach the file.
    const std::string row4 = ReplaceAll(
        BuildPackageRow(r, pic, "12903878803", PackageLayout::Version4, "m.x"), kQuoteMarker, "\"");
    const std::string expected4 =
        "\"" + Gbk("秋款衬衫") + "\",162104,\"1,2\",0,\"" + Gbk("浙江") + "\",\"" + Gbk("杭州") +
        "\",\"1\",99,0,195,14,1,10.00,20.00,15.00,,,0,0,1,0,1,\"2012-04-02 18:35:27\",,\"" +
        Gbk("<img src=\"\"file:///p/a.jpg\"\">好") +
        "\",,\"20:1;\",,,0,0,\"2012-04-03 10:00:00\",200,,0,\"" + pic +
        "\",\"\",\"10:5::1:10;;\",\"1632501\",\"2182#\",\"X1\",\"1:10:red;;\",0,"
        "\"12903878803\",12903878803,\"http://m.x/item.htm?id=12903878803&\"\r\n";
    EXPECT_EQ(row4, expected4);

    // Against Version4, the fourth column is 1, several empty columns are gone, the alias keeps
    // its single ';', and after the id come fixed values, the food security text, features, size
    // and weight, for 48 columns.
    const std::string row5 = ReplaceAll(
        BuildPackageRow(r, pic, "12903878803", PackageLayout::Version5, "m.x"), kQuoteMarker, "\"");
    const std::string expected5 =
        "\"" + Gbk("秋款衬衫") + "\",162104,\"1,2\",1,\"" + Gbk("浙江") + "\",\"" + Gbk("杭州") +
        "\",1,99,0,195,14,1,10.00,20.00,15.00,0,0,1,0,\"2012-04-02 18:35:27\",\"" +
        Gbk("<img src=\"\"file:///p/a.jpg\"\">好") +
        "\",\"20:1;\",0,0,\"2012-04-03 10:00:00\",200,,0,\"" + pic +
        "\",\"\",\"10:5::1:10;;\",\"1632501\",\"2182#\",\"X1\",\"1:10:red;\",0,12903878803,0,2,,1,"
        "0,0,contact:;supplier:;,\"f\",1,2,\"\"\r\n";
    EXPECT_EQ(row5, expected5);
    EXPECT_EQ(ParseCsvRecord(row5).size(), 48u);
    // The reader undoes the doubled quotes the record's description carried.
    EXPECT_EQ(ParseCsvRecord(row5)[20], Gbk("<img src=\"file:///p/a.jpg\">好"));
}

// No value can move the columns: each hostile value lands whole in its own column.
TEST(PackageWriter, HostileValuesStayInTheirColumns) {
    // Values mixing quotes, commas, CR and LF, pieces and repeats of the marker, and a lone 0x81
    // byte.
    const std::string hostile[] = {
        "a\"b",  "\"",       "x,y",   "line\r\nbreak", "lf\nonly", "|*|",  "ends|*",
        "ends|", "*|starts", "|*|*|", "\"\"\"",        "a|*",      "\x81", "x\x81|*",
        "\x81|", ",",        "\r",    "|**|",
    };
    for (const std::string& value : hostile) {
        for (PackageLayout layout : {PackageLayout::Version4, PackageLayout::Version5}) {
            ItemRecord r = CleanRecord();
            // Most text columns of both layouts get the value, and it is also passed as picture
            // text and id, so any value that escapes its column changes the field count.
            r.title = r.cid = r.sellerCids = r.price = r.num = r.listTime = r.desc = value;
            r.props = r.skuText = r.outerId = r.propertyAlias = r.foodSecurityText = value;
            r.features = r.itemWeight = value;
            const std::string text =
                PackageText(BuildPackageRow(r, value, value, layout, "m"), layout)
                    .substr(PackageHeader(layout).size());
            const auto fields = ParseCsvRecord(text);
            ASSERT_EQ(fields.size(), layout == PackageLayout::Version4 ? 46u : 48u)
                << "layout " << static_cast<int>(layout) << " value [" << value << "]\n"
                << text;
            // A marker in a value reads as a double quote, as it always did.
            const std::string decoded = ReplaceAll(value, kQuoteMarker, "\"");
            // Column 0 is the title, 1 the cid and 7 the price in both layouts; 43 is Version5's
            // food security text, unquoted in the clean row; 35 and 28 are the picture text of
            // Version4 and Version5.
            EXPECT_EQ(fields[0], decoded) << value;
            EXPECT_EQ(fields[1], decoded) << value;
            EXPECT_EQ(fields[layout == PackageLayout::Version4 ? 7 : 7], decoded) << value;
            if (layout == PackageLayout::Version5) {
                EXPECT_EQ(fields[43], decoded) << value;
            }
            EXPECT_EQ(fields[layout == PackageLayout::Version4 ? 35 : 28], decoded) << value;
        }
    }
}

TEST(PackageWriter, DescriptionQuotesStayPairedAndStrayOnesArePaired) {
    ItemRecord r = CleanRecord();
    // A doubled pair, a stray quote and the |*| each read back as one quote: a""b"c|*|d gives
    // a"b"c"d.
    r.desc = "a\"\"b\"c|*|d";
    const auto fields = ParseCsvRecord(
        ReplaceAll(BuildPackageRow(r, "", "1", PackageLayout::Version5, "m"), kQuoteMarker, "\""));
    ASSERT_EQ(fields.size(), 48u);
    EXPECT_EQ(fields[20], "a\"b\"c\"d");
}

TEST(PackageWriter, WritePackageReplacesTheFileOrSaysItFailed) {
    const testsupport::TempFolder temp;
    ASSERT_FALSE(temp.Path().empty());
    const std::filesystem::path folder = temp.Path();
    const std::string path = (folder / "out.csv").string();
    // An existing file at the path must be replaced by the package.
    ASSERT_TRUE(WriteFileAtomically(path, "old content that is longer than the new one"));

    JobState job(2);
    ItemRecord r;
    r.title = "T";
    r.desc = "x|*|y";
    job.AppendPackageRow(BuildPackageRow(r, "", "1", PackageLayout::Version5, "m"));
    testsupport::RecordingLog log;
    ASSERT_TRUE(WritePackage(job, PackageLayout::Version5, path, log));
    std::string bytes;
    ASSERT_TRUE(ReadWholeFile(path, bytes));
    EXPECT_EQ(bytes.substr(0, PackageHeader(PackageLayout::Version5).size()),
              PackageHeader(PackageLayout::Version5));
    // The description's marker reaches the file as a doubled quote inside the quoted column.
    EXPECT_NE(bytes.find(",\"x\"\"y\","), std::string::npos);
    const std::vector<std::string> lines = log.Lines();
    ASSERT_EQ(lines.size(), 1u);
    // The success line ends with the GBK message and CRLF, 15 bytes: a space, six two-byte
    // characters and the line break.
    EXPECT_EQ(lines[0].substr(lines[0].size() - 15), Gbk(" 文件写成功！\r\n"));

    // A save path in a folder that does not exist: no file, no success line.
    testsupport::RecordingLog failed;
    const std::string missing = (folder / "no" / "such" / "out.csv").string();
    EXPECT_FALSE(WritePackage(job, PackageLayout::Version5, missing, failed));
    EXPECT_FALSE(std::filesystem::exists(missing));
    const std::vector<std::string> failedLines = failed.Lines();
    ASSERT_EQ(failedLines.size(), 1u);
    EXPECT_EQ(failedLines[0].find(Gbk("文件写成功")), std::string::npos);
    EXPECT_NE(failedLines[0].find(Gbk("文件写失败")), std::string::npos);

    // Nothing but the package is left in the folder (no temporary files).
    std::size_t entries = 0;
    // Only out.csv may remain: the failed write made no file and neither write left a temporary
    // file beside it.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder))
        ++entries;
    EXPECT_EQ(entries, 1u);
}

// A package that cannot be written says why, in words a user can act on; the file at the path
// stays as it was.
TEST(PackageWriter, AFailedWriteNamesItsCause) {
    const testsupport::TempFolder temp;
    ASSERT_FALSE(temp.Path().empty());
    const std::filesystem::path folder = temp.Path();
    JobState job(1);
    ItemRecord r;
    r.title = "T";
    r.desc = std::string(300 * 1024, 'x');  // larger than the small file system below
    job.AppendPackageRow(BuildPackageRow(r, "", "1", PackageLayout::Version5, "m"));

    // A small file system of its own for the full disk, where this test may mount one.
    const std::filesystem::path small = folder / "small";
    std::filesystem::create_directories(small);
#ifdef __linux__
    // Mounting needs the right to mount; without it, or off Linux, the full-disk case is left out
    // and a note is printed.
    const bool mounted = ::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=128k") == 0;
#else
    const bool mounted = false;  // Linux's tmpfs
#endif
    if (mounted) {
        // This existing file must come through the failed overwrite unchanged.
        ASSERT_TRUE(WriteFileAtomically((small / "full.csv").string(), "old"));
    }
    // A folder named like a package file gives the cause for a path that is a folder.
    std::filesystem::create_directories(folder / "taken.csv");

    struct Case {
        std::string path;
        std::string cause;
    };
    std::vector<Case> cases = {
        {(folder / "taken.csv").string(), Gbk("该路径是一个文件夹")},
        {(folder / "no" / "such.csv").string(), Gbk("文件夹不存在")},
    };
    if (mounted) cases.push_back({(small / "full.csv").string(), Gbk("磁盘空间不足")});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        testsupport::RecordingLog log;
        std::string cause;
        EXPECT_FALSE(WritePackage(job, PackageLayout::Version5, c.path, log, PackageMode::Overwrite,
                                  {}, &cause));
        EXPECT_EQ(cause, c.cause);
        ASSERT_EQ(log.Lines().size(), 1u);
        // The single log line names the path converted to GBK, a full-width colon and the cause.
        EXPECT_NE(log.Lines()[0].find(Utf8ToGbk(c.path) + Gbk("：") + c.cause), std::string::npos);
    }
    if (mounted) {
        std::string bytes;
        EXPECT_TRUE(ReadWholeFile((small / "full.csv").string(), bytes));
        // The write that ran out of space left the old content in place.
        EXPECT_EQ(bytes, "old");
#ifdef __linux__
        // Unmount so the tmpfs does not outlive the test.
        EXPECT_EQ(::umount(small.c_str()), 0);
#endif
    } else {
        std::printf(
            "[ note     ] no small file system could be mounted: the full disk is not "
            "tried\n");
    }
}

}  // namespace
}  // namespace tessaloom
