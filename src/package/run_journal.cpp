#include "package/run_journal.h"

#include <cerrno>
#include <unordered_map>

#include "platform/platform.h"
#include "support/file_io.h"

namespace tessaloom {
namespace {

constexpr std::string_view kMagic = "TESSALOOM-JOURNAL 1 LAYOUT ";
constexpr std::size_t kMaxNumberDigits = 12;

// The header names the layout by its digit.
std::string HeaderOf(PackageLayout layout) {
    return std::string(kMagic) + (layout == PackageLayout::Version4 ? "4" : "5") + "\n";
}

// A decimal number up to the given delimiter; false when there is none or it is too long.
bool ReadNumber(std::string_view bytes, std::size_t& at, char delimiter, std::size_t& value) {
    const std::size_t end = bytes.find(delimiter, at);
    if (end == std::string_view::npos || end == at || end - at > kMaxNumberDigits) return false;
    value = 0;
    for (std::size_t i = at; i < end; ++i) {
        const char c = bytes[i];
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<std::size_t>(c - '0');
    }
    at = end + 1;
    return true;
}

}  // namespace

RunJournal::~RunJournal() { Close(); }

std::string RunJournal::PathFor(const std::string& savePath) {
    const std::size_t slash = savePath.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : savePath.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? savePath : savePath.substr(slash + 1);
    return folder + "." + name + ".journal";
}

JournalContent RunJournal::Parse(std::string_view bytes) {
    JournalContent content;
    content.exists = true;
    if (bytes.size() < kMagic.size() + 2 || bytes.substr(0, kMagic.size()) != kMagic) {
        return content;
    }
    const char layout = bytes[kMagic.size()];
    if ((layout != '4' && layout != '5') || bytes[kMagic.size() + 1] != '\n') return content;
    content.readable = true;
    content.layout = layout == '4' ? PackageLayout::Version4 : PackageLayout::Version5;
    std::size_t at = kMagic.size() + 2;
    content.wholeBytes = at;
    std::unordered_map<std::string, std::size_t> position;
    while (at < bytes.size()) {
        std::size_t cursor = at;
        std::size_t idBytes = 0, rowBytes = 0;
        if (bytes.substr(cursor, 4) != "ROW ") break;
        cursor += 4;
        if (!ReadNumber(bytes, cursor, ' ', idBytes) || !ReadNumber(bytes, cursor, '\n', rowBytes))
            break;
        if (bytes.size() - cursor < idBytes || bytes.size() - cursor - idBytes < rowBytes + 1) {
            break;
        }
        if (bytes[cursor + idBytes + rowBytes] != '\n') break;
        JournalRow row{std::string(bytes.substr(cursor, idBytes)),
                       std::string(bytes.substr(cursor + idBytes, rowBytes))};
        at = cursor + idBytes + rowBytes + 1;
        content.wholeBytes = at;
        const auto found = position.find(row.itemNumber);
        if (found != position.end()) {
            content.rows[found->second] = std::move(row);
        } else {
            position.emplace(row.itemNumber, content.rows.size());
            content.rows.push_back(std::move(row));
        }
    }
    return content;
}

JournalContent RunJournal::Read(const std::string& path) {
    std::string bytes;
    if (!ReadWholeFile(path, bytes)) {
        JournalContent content;
        content.exists = platform::Inspect(path).kind != platform::FileKind::Missing;
        return content;
    }
    // An empty file is a journal whose header a kill cut off: there is nothing in it.
    if (bytes.empty()) return JournalContent{};
    return Parse(bytes);
}

bool RunJournal::Remove(const std::string& path) {
    return platform::RemoveFile(path) || errno == ENOENT;
}

bool RunJournal::Open(const std::string& path, PackageLayout layout,
                      const JournalContent& content) {
    std::lock_guard lock(mutex_);
    if (fd_ >= 0) platform::CloseFile(fd_);
    fd_ = -1;
    const bool resume = content.exists && content.readable && content.layout == layout;
    const int fd = platform::OpenFile(
        path, resume ? platform::OpenMode::CreateOrKeep : platform::OpenMode::CreateOrTruncate);
    if (fd < 0) return false;
    bool ok = true;
    if (resume) {
        // A record cut off by a kill is cut away, so that what follows reads.
        ok = platform::TruncateFile(fd, content.wholeBytes) && platform::SeekToEnd(fd);
    } else {
        ok = platform::WriteAll(fd, HeaderOf(layout));
    }
    if (!ok) {
        platform::CloseFile(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

bool RunJournal::Append(std::string_view itemNumber, std::string_view row) {
    std::string record =
        "ROW " + std::to_string(itemNumber.size()) + " " + std::to_string(row.size()) + "\n";
    record.reserve(record.size() + itemNumber.size() + row.size() + 1);
    record.append(itemNumber);
    record.append(row);
    record += '\n';
    std::lock_guard lock(mutex_);
    if (fd_ < 0) return false;
    return platform::WriteAll(fd_, record);
}

void RunJournal::Close() {
    std::lock_guard lock(mutex_);
    if (fd_ >= 0) platform::CloseFile(fd_);
    fd_ = -1;
}

bool RunJournal::IsOpen() const {
    std::lock_guard lock(mutex_);
    return fd_ >= 0;
}

}  // namespace tessaloom
