/*
 * Reads a data package from disk, recognises its layout by its header and splits its body into raw
 * CSV records keyed by the item-number column. ReadExistingPackage uses SplitPackageRows, which in
 * turn uses NextRecord, and CanAppendTo judges whether the result may take a run's rows.
 * MergePackageRows combines old and new rows and hands back the rows it replaced, and
 * RemoveUnnamedPictures deletes their pictures once no kept row names them. PictureFilesOfRow uses
 * the same parser and column table to list the files a row names. A separate sweep removes
 * temporary files left behind by processes that are gone.
 */
#include "package/package_file.h"

#include <cerrno>
#include <cstdio>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "package/package_writer.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "support/file_io.h"
#include "support/gbk_text.h"

namespace tessaloom {
namespace {

// Zero-based columns of the two layouts: the column count, the item number (数字ID) and the
// main and property pictures (新图片).
struct LayoutColumns {
    std::size_t count;
    std::size_t itemNumber;
    std::size_t pictures;
};

// Any layout other than Version4 gets the second table, so for Version5 the item number is
// fields[36] of 48.
LayoutColumns ColumnsOf(PackageLayout layout) {
    if (layout == PackageLayout::Version4) return {46, 44, 35};
    return {48, 36, 28};
}

// One CSV record from `at`: its fields, unquoted, and the offset after its CR LF. Bytes
// throughout: a double quote, a comma, CR and LF are never part of a two-byte GBK character.
// False when the text ends inside the record (no CR LF outside quotes).
bool NextRecord(std::string_view text, std::size_t& at, std::vector<std::string>& fields) {
    // Callers reuse the vector across records. On a false return it holds the fields read before
    // the text ran out.
    fields.clear();
    std::string field;
    bool inQuotes = false;
    bool atFieldStart = true;
    std::size_t i = at;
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
        // A quote opens quoting only at the start of a field; anywhere else it is kept as an
        // ordinary byte. Bytes after a closing quote are appended too, so "ab"c reads as abc.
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
        // Only CR followed by LF ends a record, and a lone CR or LF stays in the field. Example:
        // a,"b""c",d followed by CR LF gives a, b"c and d, with at moved past the LF.
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            fields.push_back(std::move(field));
            at = i + 2;
            return true;
        }
        field += c;
        atFieldStart = false;
        ++i;
    }
    // at is written only on success, so it still points at the start of the cut-off record.
    return false;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// A temporary name of this program: "<name>.tmp-<pid>-<n>" or "<name>.part-<pid>-<n>". The
// pid is returned so that the files of a run still going on are left alone.
bool TemporaryName(std::string_view name, long& pid) {
    for (std::string_view tag : {std::string_view(".tmp-"), std::string_view(".part-")}) {
        // rfind takes the last occurrence of the tag, and a tag at position 0 is refused so that a
        // name must come first. "a.csv.tmp-1234-7" gives pid 1234. "a.tmp-12-3-4" fails because
        // "3-4" is not all digits.
        const std::size_t at = name.rfind(tag);
        if (at == std::string_view::npos || at == 0) continue;
        const std::string_view rest = name.substr(at + tag.size());
        const std::size_t dash = rest.find('-');
        if (dash == 0 || dash == std::string_view::npos || dash + 1 == rest.size()) continue;
        const std::string_view digitsA = rest.substr(0, dash);
        const std::string_view digitsB = rest.substr(dash + 1);
        auto digits = [](std::string_view text) {
            return text.size() <= 10 && text.find_first_not_of("0123456789") == std::string::npos;
        };
        if (!digits(digitsA) || !digits(digitsB)) continue;
        pid = std::stol(std::string(digitsA));
        return true;
    }
    return false;
}

bool ProcessIsThere(long pid) {
    if (pid <= 0) return false;
    // A pid of zero or less counts as gone, so its file may be removed. This program's own pid
    // counts as running, so the current run's files are kept.
    if (pid == platform::CurrentProcessId()) return true;
    return platform::ProcessIsRunning(pid);
}

int RemoveLeftovers(const std::string& folder, bool recursive, int depth) {
    std::vector<platform::FolderEntry> entries;
    if (!platform::ListFolder(folder, entries)) return 0;
    int removed = 0;
    std::vector<std::string> subfolders;
    for (const platform::FolderEntry& entry : entries) {
        const std::string path = folder + "/" + entry.name;
        // Folders are gathered here and visited after this folder's files. Entries of other kinds
        // are left alone, and a file whose removal fails is not counted.
        if (entry.kind == platform::FileKind::Folder) {
            if (recursive) subfolders.push_back(path);
            continue;
        }
        long pid = 0;
        if (entry.kind == platform::FileKind::Regular && TemporaryName(entry.name, pid) &&
            !ProcessIsThere(pid) && platform::RemoveFile(path)) {
            ++removed;
        }
    }
    // The top folder is depth 0 and each level adds one, so subfolders down to depth 4 are swept
    // and none deeper. Recursion passes true because only the top call can be non-recursive.
    if (depth < 4) {
        for (const std::string& sub : subfolders) removed += RemoveLeftovers(sub, true, depth + 1);
    }
    return removed;
}

}  // namespace

bool SplitPackageRows(std::string_view body, PackageLayout layout, std::vector<PackageRecord>& rows,
                      std::string& problem) {
    // rows is appended to, not cleared, and the row number in a problem counts the rows already in
    // it. An empty body succeeds with no rows.
    const LayoutColumns columns = ColumnsOf(layout);
    std::vector<std::string> fields;
    std::size_t at = 0;
    while (at < body.size()) {
        const std::size_t start = at;
        if (!NextRecord(body, at, fields)) {
            problem = "its last row is cut off";
            return false;
        }
        if (fields.size() != columns.count) {
            problem = "row " + std::to_string(rows.size() + 1) + " has " +
                      std::to_string(fields.size()) + " columns, not " +
                      std::to_string(columns.count);
            return false;
        }
        // The text is the raw byte range from the record's start to just past its CR LF, with
        // quotes and doubled quotes intact, so the row can be written back unchanged.
        rows.push_back({std::string(body.substr(start, at - start)), fields[columns.itemNumber]});
    }
    return true;
}

ExistingPackage ReadExistingPackage(const std::string& path) {
    ExistingPackage result;
    const platform::FileInfo info = platform::Inspect(path);
    if (info.kind == platform::FileKind::Missing) {
        // Only ENOENT means nothing is there. Any other failure to inspect the path, such as a
        // permission error, is Unreadable, so CanAppendTo refuses it instead of treating it as
        // absent.
        result.kind = info.error == ENOENT ? PackageFileKind::Missing : PackageFileKind::Unreadable;
        return result;
    }
    std::string text;
    if (!ReadWholeFile(path, text)) {
        result.kind = PackageFileKind::Unreadable;
        return result;
    }
    // The 5.X header starts with a line of its own; the 4.X header is one line of captions.
    std::optional<PackageLayout> found;
    // Version5's header is tried first and the first prefix match wins. StartsWith clamps, so a
    // file shorter than a header never matches it.
    for (PackageLayout candidate : {PackageLayout::Version5, PackageLayout::Version4}) {
        if (StartsWith(text, PackageHeader(candidate))) {
            found = candidate;
            break;
        }
    }
    if (!found) {
        result.kind = PackageFileKind::Foreign;
        result.problem =
            text.empty() ? "it is empty" : "it starts with neither the 4.X nor the 5.X header";
        return result;
    }
    const PackageLayout layout = *found;
    std::string problem;
    // On a split failure the rows are cleared, so a Foreign result never carries a partial list.
    // layout is kept for the message.
    if (!SplitPackageRows(std::string_view(text).substr(PackageHeader(layout).size()), layout,
                          result.rows, problem)) {
        result.kind = PackageFileKind::Foreign;
        result.layout = layout;
        result.problem = "it has the " + LayoutName(layout) + " header, but " + problem;
        result.rows.clear();
        return result;
    }
    result.kind = PackageFileKind::Ours;
    result.layout = layout;
    return result;
}

std::string LayoutName(PackageLayout layout) {
    return layout == PackageLayout::Version4 ? "4.X" : "5.X";
}

bool CanAppendTo(const ExistingPackage& existing, PackageLayout layout, const std::string& path,
                 std::string& reason) {
    switch (existing.kind) {
        case PackageFileKind::Missing:
            return true;
        case PackageFileKind::Unreadable:
            reason = "'" + path + "' cannot be read; nothing was appended to it";
            return false;
        case PackageFileKind::Foreign:
            reason = "'" + path + "' is not a data package of this program (" + existing.problem +
                     "); nothing was appended to it";
            return false;
        case PackageFileKind::Ours:
            if (existing.layout == layout) return true;
            reason = "'" + path + "' is a " + LayoutName(*existing.layout) +
                     " data package and this run makes " + LayoutName(layout) +
                     " rows; nothing was appended to it";
            return false;
    }
    return false;
}

std::vector<PackageRecord> MergePackageRows(std::vector<PackageRecord> existing,
                                            const std::vector<PackageRecord>& added,
                                            std::vector<PackageRecord>* replaced) {
    // Example: existing A1, B, A2 and added A'. A1 takes slot 0 and B takes slot 1, while A2 is a
    // second A being added, so it goes to replaced. A' then overwrites slot 0 and A1 also goes to
    // replaced, giving A', B with replaced holding A2, A1. Duplicate numbers that are not being
    // added all stay.
    std::unordered_set<std::string> addedNumbers;
    for (const PackageRecord& row : added) addedNumbers.insert(row.itemNumber);
    // A package edited by hand may hold an item number twice: the first such row takes the new
    // row's place, and every other row of that item number goes, so no stale row stays.
    std::vector<PackageRecord> merged;
    merged.reserve(existing.size() + added.size());
    std::unordered_map<std::string, std::size_t> position;
    for (PackageRecord& row : existing) {
        if (addedNumbers.count(row.itemNumber) != 0 && position.count(row.itemNumber) != 0) {
            if (replaced) replaced->push_back(std::move(row));
            continue;
        }
        position.emplace(row.itemNumber, merged.size());
        merged.push_back(std::move(row));
    }
    // When two added rows share an item number, the first is appended and the second overwrites
    // its slot, so replaced receives the first new row.
    for (const PackageRecord& row : added) {
        const auto found = position.find(row.itemNumber);
        if (found == position.end()) {
            position.emplace(row.itemNumber, merged.size());
            merged.push_back(row);
            continue;
        }
        if (replaced) replaced->push_back(std::move(merged[found->second]));
        merged[found->second] = row;
    }
    return merged;
}

std::vector<std::string> PictureFilesOfRow(const PackageRecord& row, PackageLayout layout,
                                           const std::string& pictureFolder) {
    std::vector<std::string> files;
    const LayoutColumns columns = ColumnsOf(layout);
    std::vector<std::string> fields;
    std::size_t at = 0;
    // A row that does not parse as one record of the layout's column count names no main or
    // property pictures. Its description is still scanned below.
    if (NextRecord(row.text, at, fields) && fields.size() == columns.count) {
        const std::string& field = fields[columns.pictures];
        std::size_t from = 0;
        // Only entries ended by "|;" count, and the name is the text before the first ':'.
        // Example: "abc:1|;def:2|;" gives abc.tbi and def.tbi, each kept only if IsPlainName
        // accepts it.
        for (std::size_t end; (end = field.find("|;", from)) != std::string::npos; from = end + 2) {
            const std::string entry = field.substr(from, end - from);
            const std::string name = entry.substr(0, entry.find(':'));
            const std::string file = GbkToUtf8(name);
            if (platform::IsPlainName(file)) files.push_back(pictureFolder + "/" + file + ".tbi");
        }
    }
    // Description pictures: "file://<folder>/<sub folder>/<name>" up to the quote around it
    // (on Windows "file:///" and "\" separators).
    const std::string prefix = Utf8ToGbk(platform::FileAddress(pictureFolder + "/"));
    // The raw GBK row text is searched. Each name ends at the first quote, CR or LF, and the scan
    // stops when none follows. Empty names and names containing ".." are skipped so a name cannot
    // climb out of the folder.
    for (std::size_t found = row.text.find(prefix); found != std::string::npos;
         found = row.text.find(prefix, found + prefix.size())) {
        const std::size_t start = found + prefix.size();
        const std::size_t end = row.text.find_first_of("\"\r\n", start);
        if (end == std::string::npos) break;
        const std::string rest = row.text.substr(start, end - start);
        if (rest.empty() || rest.find("..") != std::string::npos) continue;
        files.push_back(pictureFolder + "/" + GbkToUtf8(rest));
    }
    return files;
}

int RemoveUnnamedPictures(const std::vector<PackageRecord>& replaced,
                          const std::vector<PackageRecord>& kept, PackageLayout layout,
                          const std::string& pictureFolder) {
    // With an empty folder every path would begin at "/", so nothing is removed.
    if (replaced.empty() || pictureFolder.empty()) return 0;
    std::vector<std::string> candidates;
    for (const PackageRecord& row : replaced) {
        for (std::string& file : PictureFilesOfRow(row, layout, pictureFolder)) {
            candidates.push_back(std::move(file));
        }
    }
    return RemovePicturesNotNamed(candidates, kept, layout, pictureFolder);
}

int RemovePicturesNotNamed(const std::vector<std::string>& candidates,
                           const std::vector<PackageRecord>& kept, PackageLayout layout,
                           const std::string& pictureFolder) {
    if (candidates.empty() || pictureFolder.empty()) return 0;
    std::set<std::string> named;
    for (const PackageRecord& row : kept) {
        for (std::string& file : PictureFilesOfRow(row, layout, pictureFolder)) {
            named.insert(std::move(file));
        }
    }
    int removed = 0;
    for (const std::string& file : candidates) {
        if (named.count(file) != 0) continue;
        if (!platform::RemoveFile(file)) continue;
        ++removed;
        named.insert(file);  // named twice: removed once
        // A description folder left empty goes with its last picture.
        const std::string folder = platform::FolderOf(file);
        // Compared as strings, so the top picture folder itself is never passed to RemoveFolder.
        if (folder != pictureFolder) platform::RemoveFolder(folder);
    }
    return removed;
}

std::vector<std::string> MainPictureFilesIn(const std::string& pictureFolder) {
    std::vector<std::string> files;
    std::vector<platform::FolderEntry> entries;
    if (!platform::ListFolder(pictureFolder, entries)) return files;
    for (const platform::FolderEntry& entry : entries) {
        const std::string& name = entry.name;
        // The size check rules out a name that is only ".tbi". The suffix match is case-sensitive,
        // and folders are skipped.
        if (name.size() <= 4 || name.compare(name.size() - 4, 4, ".tbi") != 0) continue;
        if (entry.kind == platform::FileKind::Regular) files.push_back(pictureFolder + "/" + name);
    }
    return files;
}

int RemoveLeftoverTemporaryFiles(const std::string& folder, bool recursive) {
    // An empty folder means the current directory.
    return RemoveLeftovers(folder.empty() ? "." : folder, recursive, 0);
}

}  // namespace tessaloom
