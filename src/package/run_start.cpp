/*
 * Runs the checks before a run starts and builds the refusal messages the user is shown.
 * CheckRunStart stops at the first refusal, so only a request that passes every check comes back
 * Ready, carrying the journal that Read found. The messages are GBK; paths arrive in UTF-8 and are
 * converted with Utf8ToGbk before they are joined in.
 */
#include "package/run_start.h"

#include "package/job_state.h"
#include "package/package_lock.h"
#include "support/gbk_text.h"

namespace tessaloom {
namespace {

// The reason defaults to empty and the journal stays at its default, Missing.
RunStartCheck Refusal(StartResult status, std::string reason = {}) {
    RunStartCheck check;
    check.status = status;
    check.reason = std::move(reason);
    return check;
}

}  // namespace

RunStartCheck CheckRunStart(const RunStartRequest& request) {
    // The checks on the request itself come first, so no file is touched when one of them refuses.
    if (request.running) return Refusal(StartResult::AlreadyRunning);
    if (request.rows == 0) return Refusal(StartResult::EmptyList);
    if (request.savePath.empty()) {
        return Refusal(StartResult::EmptySavePath, EmptySavePathMessage());
    }
    if (request.rows > static_cast<std::size_t>(JobState::kMaxRows)) {
        return Refusal(StartResult::TooManyRows, TooManyRowsMessage());
    }
    const std::string& savePath = request.savePath;
    // CanAppendTo fills `problem` in plain words for the command line, while the reason holds the
    // GBK message.
    if (request.mode == PackageMode::Append) {
        const ExistingPackage existing = ReadExistingPackage(savePath);
        std::string problem;
        if (!CanAppendTo(existing, request.layout, savePath, problem)) {
            RunStartCheck check = Refusal(StartResult::CannotAppend,
                                          CannotAppendMessage(savePath, existing, request.layout));
            check.appendProblem = problem;
            return check;
        }
    }
    RunStartCheck check;
    // The journal is read in both modes, and the check returns it to the caller when nothing
    // refuses.
    check.journal = RunJournal::Read(RunJournal::PathFor(savePath));
    if (auto refusal = JournalRefusal(savePath, check.journal, request.layout)) {
        return Refusal(StartResult::JournalMismatch, std::move(*refusal));
    }
    PackageLock probe;
    std::string lockProblem;
    // Only Held refuses; any other result, a lock file that cannot be made among them, lets the
    // check pass.
    if (probe.Acquire(savePath, lockProblem) == PackageLock::Result::Held) {
        return Refusal(StartResult::PackageBusy, PackageBusyMessage(savePath));
    }
    return check;
}

// Built once on first use; the reference returned stays valid.
const std::string& EmptySavePathMessage() {
    static const std::string text = Gbk("请检查保存的文件名是否正确！");
    return text;
}

const std::string& TooManyRowsMessage() {
    static const std::string text =
        Gbk("每次采集数量不超过1000个，如超过，请按帮助拆分为几次分别采集！");
    return text;
}

std::string CannotAppendMessage(const std::string& savePath, const ExistingPackage& file,
                                PackageLayout layout) {
    const std::string path = Utf8ToGbk(savePath);
    // For Ours this reads *file.layout, so the layout must be set whenever the kind is Ours.
    if (file.kind == PackageFileKind::Ours) {
        return Gbk("无法追加：数据包 ") + path + Gbk(" 是") + LayoutName(*file.layout) +
               Gbk("格式，当前设置生成") + LayoutName(layout) + Gbk("格式的数据。文件未改动。");
    }
    if (file.kind == PackageFileKind::Unreadable) {
        return Gbk("无法追加：数据包 ") + path + Gbk(" 无法读取。文件未改动。");
    }
    // Any other kind: the file's own problem is converted from UTF-8, unlike the journal's problem
    // below, which is already GBK.
    return Gbk("无法追加：") + path + Gbk(" 不是本程序生成的数据包（") + Utf8ToGbk(file.problem) +
           Gbk("）。文件未改动。");
}

std::optional<std::string> JournalRefusal(const std::string& savePath,
                                          const JournalContent& journal, PackageLayout layout) {
    // A Missing journal, which includes an empty file, never refuses.
    if (journal.kind == PackageFileKind::Missing) return std::nullopt;
    const std::string path = Utf8ToGbk(RunJournal::PathFor(savePath));
    const std::string head = Gbk("上次中断的运行留下的记录 ") + path;
    // Unreadable and Foreign journals; an empty problem leaves out the parentheses.
    if (journal.kind != PackageFileKind::Ours) {
        const std::string why =
            journal.problem.empty() ? "" : Gbk("（") + journal.problem + Gbk("）");
        return head + Gbk(" 无法读取") + why + Gbk("：请删除该文件后再生成。");
    }
    if (journal.layout != layout) {
        return head + Gbk(" 是") + LayoutName(journal.layout) + Gbk("格式，当前设置生成") +
               LayoutName(layout) + Gbk("格式：请改回") + LayoutName(journal.layout) +
               Gbk("格式完成该数据包，或删除该记录文件。");
    }
    // Version-1 journals name no package, so they pass on layout alone; the list digest is not
    // checked here.
    if (journal.version >= 2 && journal.packageName != RunJournal::PackageNameOf(savePath)) {
        return head + Gbk(" 属于另一个数据包（") + Utf8ToGbk(journal.packageName) +
               Gbk("）：请删除该文件后再生成。");
    }
    return std::nullopt;
}

std::string PackageBusyMessage(const std::string& savePath) {
    return Gbk("数据包 ") + Utf8ToGbk(savePath) +
           Gbk(" 正被另一个运行使用：请等它结束后再生成。文件未改动。");
}

}  // namespace tessaloom
