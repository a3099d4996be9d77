/*
 * Reads, checks and appends to the journal file of a run. Read opens the file without following a
 * link and loads it whole when it is a regular file within the size limit, then hands the bytes to
 * Parse. Parse reads the header through the helpers and then the ROW records, stopping at the
 * first record that does not parse whole. Open uses what Read returned: a journal of the same
 * layout is kept and cut back to its last whole record, and anything else is replaced by a fresh
 * header. Open, Append and Close share the descriptor, the end offset and the Open/Broken/Closed
 * state under one mutex.
 */
#include "package/run_journal.h"

#include <cerrno>
#include <cstdint>
#include <unordered_map>

#include "platform/paths.h"
#include "platform/platform.h"
#include "support/file_io.h"
#include "support/gbk_text.h"

namespace tessaloom {
namespace {

// Ends in a space so that the version number follows it directly; HeaderOf writes it and
// ParseHeader expects it, so the two stay in step.
constexpr std::string_view kMagic = "TESSALOOM-JOURNAL ";
// Bounds how many digits ReadNumber accepts, so a garbage length field fails instead of being read
// at any length.
constexpr std::size_t kMaxNumberDigits = 12;
// A journal of a 1000-row run stays far below this; anything larger is no journal of ours and
// is not read into memory.
constexpr std::uint64_t kLargestJournal = 512ULL << 20;

// Writes the version-2 header. The package name is prefixed by its byte count, so a name holding
// spaces is read back exactly: "shop1.csv" gives "PACKAGE 9 shop1.csv".
std::string HeaderOf(PackageLayout layout, const std::string& packageName,
                     const std::string& listDigest) {
    // Any layout other than Version4 is written as "5".
    return std::string(kMagic) + "2 LAYOUT " + (layout == PackageLayout::Version4 ? "4" : "5") +
           "\nPACKAGE " + std::to_string(packageName.size()) + " " + packageName + "\nLIST " +
           listDigest + "\n";
}

// A decimal number up to the given delimiter; false when there is none or it is too long.
bool ReadNumber(std::string_view bytes, std::size_t& at, char delimiter, std::size_t& value) {
    // Rejects an empty field (end == at), too many digits and any non-digit. On failure `at` is
    // left where it was, though `value` may be partly set. For example, "12 " read from 0 with ' '
    // gives 12, and `at` becomes 3.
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

// Exactly `text` at `at`; moves past it.
bool Expect(std::string_view bytes, std::size_t& at, std::string_view text) {
    // substr clamps at the end of the bytes, so a tail shorter than `text` simply compares
    // unequal.
    if (bytes.substr(at, text.size()) != text) return false;
    at += text.size();
    return true;
}

// "<version> LAYOUT <4|5>\n" after the magic, and for version 2 the package and list lines.
bool ParseHeader(std::string_view bytes, std::size_t& at, JournalContent& content) {
    if (!Expect(bytes, at, kMagic)) return false;
    // A version-1 header ends after the layout line, as the return further down shows.
    if (Expect(bytes, at, "1 LAYOUT ")) {
        content.version = 1;
    } else if (Expect(bytes, at, "2 LAYOUT ")) {
        content.version = 2;
    } else {
        return false;
    }
    // Both the layout digit and its newline must be present; a header cut off here makes the file
    // Foreign.
    if (at + 2 > bytes.size() || (bytes[at] != '4' && bytes[at] != '5') || bytes[at + 1] != '\n') {
        return false;
    }
    content.layout = bytes[at] == '4' ? PackageLayout::Version4 : PackageLayout::Version5;
    at += 2;
    if (content.version == 1) return true;
    std::size_t nameBytes = 0;
    // The length check is written as a subtraction so a huge nameBytes cannot wrap. `at` is at
    // most the size here, because ReadNumber has just moved it past a delimiter it found.
    if (!Expect(bytes, at, "PACKAGE ") || !ReadNumber(bytes, at, ' ', nameBytes) ||
        bytes.size() - at < nameBytes + 1 || bytes[at + nameBytes] != '\n') {
        return false;
    }
    content.packageName = std::string(bytes.substr(at, nameBytes));
    at += nameBytes + 1;
    // The newline is looked for before Expect moves `at`, which is harmless because "LIST " holds
    // no newline. The digest is whatever stands before that newline; its form is not checked.
    const std::size_t end = bytes.find('\n', at);
    if (!Expect(bytes, at, "LIST ") || end == std::string_view::npos) return false;
    content.listDigest = std::string(bytes.substr(at, end - at));
    at = end + 1;
    return true;
}

JournalContent Unreadable(const std::string& problem) {
    JournalContent content;
    content.kind = PackageFileKind::Unreadable;
    content.problem = problem;
    return content;
}

}  // namespace

// Closes the descriptor if the journal is still open.
RunJournal::~RunJournal() { Close(); }

// The dot goes before the file name, after the folder part that SplitPath returns, so the journal
// sits in the package's folder.
std::string RunJournal::PathFor(const std::string& savePath) {
    const platform::PathParts parts = platform::SplitPath(savePath);
    return std::string(parts.folder) + "." + std::string(parts.name) + ".journal";
}

std::string RunJournal::PackageNameOf(const std::string& savePath) {
    return std::string(platform::SplitPath(savePath).name);
}

// A header that does not parse makes the content Foreign. After the header, wholeBytes always
// marks the end of the last whole record, and Open truncates the file to that length.
JournalContent RunJournal::Parse(std::string_view bytes) {
    JournalContent content;
    std::size_t at = 0;
    if (!ParseHeader(bytes, at, content)) {
        content.kind = PackageFileKind::Foreign;
        content.problem = Gbk("不是本程序的记录文件");
        return content;
    }
    content.kind = PackageFileKind::Ours;
    content.wholeBytes = at;
    // Maps each item number to its index in rows, so a repeated item replaces the earlier row in
    // place. For example, records A, B, A' give rows [A', B].
    std::unordered_map<std::string, std::size_t> position;
    while (at < bytes.size()) {
        std::size_t cursor = at;
        std::size_t idBytes = 0, rowBytes = 0;
        // Any other bytes end the walk without an error; the content stays Ours, holding the
        // records before them.
        if (bytes.substr(cursor, 4) != "ROW ") break;
        cursor += 4;
        if (!ReadNumber(bytes, cursor, ' ', idBytes) || !ReadNumber(bytes, cursor, '\n', rowBytes))
            break;
        // Written as subtractions so large lengths cannot wrap. "ROW 3 5\n" needs 3 + 5 + 1 = 9
        // more bytes.
        if (bytes.size() - cursor < idBytes || bytes.size() - cursor - idBytes < rowBytes + 1) {
            break;
        }
        // Without the closing newline at exactly this place, the record counts as cut off.
        if (bytes[cursor + idBytes + rowBytes] != '\n') break;
        JournalRow row{std::string(bytes.substr(cursor, idBytes)),
                       std::string(bytes.substr(cursor + idBytes, rowBytes))};
        // wholeBytes moves on only once a record has proved whole.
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
    const int fd = platform::OpenFile(path, platform::OpenMode::Read, platform::Links::Refuse);
    if (fd < 0) {
        // No file is a Missing journal (the default content), not a problem.
        if (errno == ENOENT) return JournalContent{};
        // ELOOP is what refusing links yields for a symbolic link.
        if (errno == ELOOP) return Unreadable(Gbk("是一个符号链接"));
        return Unreadable(WriteFailureCause(errno));
    }
    const platform::FileInfo info = platform::InspectOpen(fd);
    std::string bytes;
    std::string problem;
    // Kind and size are taken from the open descriptor, so the file inspected is the one that is
    // read.
    if (info.kind != platform::FileKind::Regular) {
        problem = Gbk("不是普通文件");
    } else if (info.size > kLargestJournal) {
        problem = Gbk("文件过大");
    } else {
        // A read of 0 ends the loop early, so a file that shrank gives fewer bytes and
        // resize(done) drops the rest. A read error records its cause and stops.
        bytes.resize(static_cast<std::size_t>(info.size));
        std::size_t done = 0;
        while (done < bytes.size()) {
            const long long n = platform::ReadSome(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0) problem = WriteFailureCause(errno);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        bytes.resize(done);
    }
    // Closed on every path once the open has succeeded.
    platform::CloseFile(fd);
    if (!problem.empty()) return Unreadable(problem);
    // An empty file is a journal whose header a kill cut off: there is nothing in it.
    if (bytes.empty()) return JournalContent{};
    return Parse(bytes);
}

std::string RunJournal::Remove(const std::string& path) {
    // Success, or a journal that was already gone, returns an empty result.
    if (platform::RemoveFile(path) || errno == ENOENT) return {};
    // The cause is taken now because the OpenFile below may change errno.
    const std::string cause = WriteFailureCause(errno);
    // Opens only an existing file and never through a link; if even this fails, the message leaves
    // out the emptied part.
    const int fd =
        platform::OpenFile(path, platform::OpenMode::TruncateExisting, platform::Links::Refuse);
    if (fd >= 0) {
        platform::CloseFile(fd);
        return Gbk("无法删除（") + cause + Gbk("），已清空");
    }
    return Gbk("无法删除（") + cause + Gbk("）");
}

bool RunJournal::Open(const std::string& path, PackageLayout layout, const JournalContent& content,
                      const std::string& packageName, const std::string& listDigest) {
    std::lock_guard lock(mutex_);
    // Any earlier descriptor is closed and the state reset first, so a failed Open leaves the
    // journal Closed and Append then answers NoJournal.
    if (fd_ >= 0) platform::CloseFile(fd_);
    fd_ = -1;
    state_ = State::Closed;
    problem_.clear();
    // Resumes only a journal that is Ours and has the same layout; the package name and digest in
    // `content` are not compared here.
    const bool resume = content.kind == PackageFileKind::Ours && content.layout == layout;
    const int fd = platform::OpenFile(
        path, resume ? platform::OpenMode::CreateOrKeep : platform::OpenMode::CreateOrTruncate,
        platform::Links::Refuse);
    if (fd < 0) {
        problem_ = errno == ELOOP ? Gbk("是一个符号链接") : WriteFailureCause(errno);
        return false;
    }
    // A file that is not regular fails Open with its own problem, which errno must not overwrite
    // below.
    bool ok = platform::InspectOpen(fd).kind == platform::FileKind::Regular;
    const std::string header = HeaderOf(layout, packageName, listDigest);
    if (!ok) {
        problem_ = Gbk("不是普通文件");
    } else if (resume) {
        // A record cut off by a kill is cut away, so that what follows reads.
        ok = platform::TruncateFile(fd, content.wholeBytes) && platform::SeekToEnd(fd);
    } else {
        // A fresh file gets the header; a header written only in part fails Open.
        ok = platform::WriteAll(fd, header);
    }
    if (!ok) {
        // Keeps the earlier problem (not a regular file) rather than errno.
        if (problem_.empty()) problem_ = WriteFailureCause(errno);
        platform::CloseFile(fd);
        return false;
    }
    fd_ = fd;
    // end_ is where a failed Append truncates back to: the whole records when resuming, else just
    // the header.
    end_ = resume ? content.wholeBytes : header.size();
    state_ = State::Open;
    return true;
}

// The record is built before the lock is taken, so only the write holds it. For example, item
// "123" with row "abc\r\n" gives "ROW 3 5\n123abc\r\n\n".
JournalWrite RunJournal::Append(std::string_view itemNumber, std::string_view row) {
    std::string record =
        "ROW " + std::to_string(itemNumber.size()) + " " + std::to_string(row.size()) + "\n";
    record.reserve(record.size() + itemNumber.size() + row.size() + 1);
    record.append(itemNumber);
    record.append(row);
    record += '\n';
    std::lock_guard lock(mutex_);
    if (state_ == State::Closed) return {JournalWriteStatus::NoJournal, {}};
    if (state_ == State::Broken) return {JournalWriteStatus::Failed, problem_};
    if (platform::WriteAll(fd_, record)) {
        end_ += record.size();
        return {};
    }
    // errno is read before TruncateFile or SeekToEnd can change it.
    const std::string cause = WriteFailureCause(errno);
    // The part of the record that was written would hide every record after it.
    if (!platform::TruncateFile(fd_, end_) || !platform::SeekToEnd(fd_)) {
        // Only when cutting back fails does the journal become Broken, and every later Append
        // returns Failed with this cause. Otherwise it stays Open and just this record fails.
        platform::CloseFile(fd_);
        fd_ = -1;
        state_ = State::Broken;
        problem_ = cause;
    }
    return {JournalWriteStatus::Failed, cause};
}

// problem_ is kept, so Problem still reports after Close; a Broken journal becomes Closed, and
// Append then answers NoJournal.
void RunJournal::Close() {
    std::lock_guard lock(mutex_);
    if (fd_ >= 0) platform::CloseFile(fd_);
    fd_ = -1;
    state_ = State::Closed;
}

std::string RunJournal::Problem() const {
    std::lock_guard lock(mutex_);
    return problem_;
}

}  // namespace tessaloom
