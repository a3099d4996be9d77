/*
 * Decides which rows of an interrupted run's journal can be reused. A row must parse as exactly
 * one record of the layout with the same item number. Its item must still be in the list, and its
 * pictures must exist inside the package's picture folder. Accepted rows keep journal order, and
 * refused ones are grouped by cause with counts, in first-seen order. ListDigest fingerprints the
 * list's item numbers independently of row order.
 */
#include "package/journal_takeover.h"

#include <algorithm>

#include "listing/item_list.h"
#include "package/package_file.h"
#include "package/package_writer.h"
#include "platform/platform.h"
#include "support/gbk_text.h"
#include "support/md5.h"

namespace tessaloom {
namespace {

bool IsRegularFile(const std::string& path) {
    return platform::Inspect(path).kind == platform::FileKind::Regular;
}

// Every local description picture names the package's own picture folder (on Windows
// "file:///" and "\" separators, as the pictures are named there).
bool LocalPicturesInFolder(const std::string& row, const std::string& pictureFolder) {
    // The prefix is converted to GBK so it compares byte for byte with the row text.
    const std::string prefix = Utf8ToGbk(platform::FileAddress(pictureFolder + "/"));
    for (std::size_t found = row.find("file://"); found != std::string::npos;
         found = row.find("file://", found + 7)) {
        if (row.compare(found, prefix.size(), prefix) != 0) return false;
    }
    return true;
}

// Why the row cannot be taken over (GBK), or empty when it can.
std::string RowProblem(const JournalRow& row, PackageLayout layout, const ItemList& list,
                       const std::string& pictureFolder) {
    std::vector<PackageRecord> records;
    std::string problem;
    // Quotes are restored only for parsing, while the picture-folder check below reads the raw
    // row.
    const std::string text = ReplaceAll(row.row, kQuoteMarker, "\"");
    // The checks run in order, and the first failing one names the cause. So an unparsable row
    // counts under the format cause even if its pictures are also missing.
    if (!SplitPackageRows(text, layout, records, problem) || records.size() != 1 ||
        TrimBlanks(records[0].itemNumber) != TrimBlanks(row.itemNumber)) {
        return Gbk("不是") + LayoutName(layout) + Gbk("格式的一行");
    }
    // A blank item number is refused even though it matched the record's.
    if (TrimBlanks(row.itemNumber).empty() || !list.ContainsItem(row.itemNumber)) {
        return Gbk("宝贝不在当前列表中");
    }
    if (!LocalPicturesInFolder(row.row, pictureFolder)) return Gbk("图片文件不存在");
    // Beyond the prefix check, every picture file the record names must exist as a regular file.
    for (const std::string& file : PictureFilesOfRow(records[0], layout, pictureFolder)) {
        if (!IsRegularFile(file)) return Gbk("图片文件不存在");
    }
    return {};
}

}  // namespace

JournalTakeOver CheckJournalRows(const JournalContent& journal, PackageLayout layout,
                                 const ItemList& list, const std::string& pictureFolder) {
    JournalTakeOver result;
    for (const JournalRow& row : journal.rows) {
        const std::string problem = RowProblem(row, layout, list, pictureFolder);
        if (problem.empty()) {
            result.rows.push_back(row);
            continue;
        }
        // Refusals sharing identical cause text collapse into one group, and its count rises.
        auto found = std::find_if(result.refused.begin(), result.refused.end(),
                                  [&problem](const auto& group) { return group.first == problem; });
        if (found == result.refused.end()) {
            result.refused.emplace_back(problem, 1);
        } else {
            ++found->second;
        }
    }
    return result;
}

std::string ListDigest(const ItemList& list) {
    std::vector<std::string> numbers;
    // Numbers are trimmed, sorted and each ended with a newline before hashing. So lists holding
    // A, B and B, A give one digest, while a duplicate number changes it.
    for (const ItemRow& row : list.Rows()) numbers.push_back(TrimBlanks(row.id));
    std::sort(numbers.begin(), numbers.end());
    std::string joined;
    for (const std::string& number : numbers) joined += number + "\n";
    return Md5Hex(joined);
}

}  // namespace tessaloom
