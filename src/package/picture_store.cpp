#include "package/picture_store.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "package/picture_fetch.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "support/file_io.h"

namespace tessaloom {
namespace {

using Clock = std::chrono::steady_clock;

// What a failed answer keeps of its body: enough to tell an empty answer from a page, and
// the first bytes that name a type.
constexpr std::size_t kFailedBodyBytes = 32;

// A folder itself, not a link to one (or a junction): the store writes and removes only in a
// folder it can call its own.
bool IsOwnFolder(const std::string& folder) {
    return !folder.empty() && platform::InspectOwn(folder).kind == platform::FileKind::Folder;
}

// The store's files, one level deep and named by number. A file of any other name is not the
// store's: it stays, and so does the folder.
void RemoveSpillFolder(const std::string& folder) {
    if (!IsOwnFolder(folder)) return;
    std::vector<platform::FolderEntry> entries;
    if (platform::ListFolder(folder, entries)) {
        for (const platform::FolderEntry& entry : entries) {
            const bool numbered =
                !entry.name.empty() && std::all_of(entry.name.begin(), entry.name.end(),
                                                   [](char c) { return c >= '0' && c <= '9'; });
            if (numbered) platform::RemoveFile(folder + "/" + entry.name);
        }
    }
    platform::RemoveFolder(folder);
}

bool WriteSpillFile(const std::string& path, const std::string& bytes) {
    const int fd = platform::OpenFile(path, platform::OpenMode::CreateNew, platform::Links::Refuse);
    if (fd < 0) return false;
    const bool written = platform::WriteAll(fd, bytes);
    if (platform::CloseFile(fd) && written) return true;
    platform::RemoveFile(path);
    return false;
}

}  // namespace

struct PictureStore::Slot {
    enum class State { Pending, Stored, Failed };
    State state = State::Pending;
    std::unique_ptr<DownloadBatch> batch;      // while pending: its one download
    std::shared_ptr<const std::string> bytes;  // a stored picture held in memory
    std::string spillFile;                     // or the file that holds it
    DownloadResult failure;                    // the failed (or cancelled) download's answer
    int failures = 0;                          // failed downloads of the address in the run
    Clock::time_point retryAt;                 // after a failure: no download of the address before
    std::condition_variable ended;             // no longer pending: only its own waiters wake
};

struct PictureStore::Core {
    std::string folder;
    RetryPacing pacing;
    std::size_t memoryLimit = 0;
    mutable std::mutex mutex;
    std::unordered_map<std::string, Ticket> slots;  // by address
    // Batches whose download ended: dropped outside the lock (dropping one calls the pool).
    std::vector<std::unique_ptr<DownloadBatch>> finished;
    bool folderMade = false;
    bool closed = false;
    std::size_t memory = 0;
    // Bytes of pictures neither kept nor spilled, held only for the items that waited for
    // them: counted down as the last of those lets go, wherever that is.
    std::shared_ptr<std::atomic<std::size_t>> lent = std::make_shared<std::atomic<std::size_t>>(0);
    unsigned fileNumber = 0;
    Counts counts;

    // On the thread that ended the download: keeps a picture, forgets a failure.
    void Ended(const std::string& url, const Ticket& slot, DownloadResult& result) {
        {
            std::lock_guard lock(mutex);
            if (slot->batch) finished.push_back(std::move(slot->batch));
            if (!result.cancelled && result.refused.empty() &&
                JudgePictureAnswer(result.web).picture) {
                slot->state = Slot::State::Stored;
                if (!Keep(*slot, result.web.body)) {
                    // Held for the items that waited for it, while as much again as the store
                    // keeps is free; the next item downloads it again.
                    Forget(url, slot);
                    if (!Lend(*slot, result.web.body)) {
                        // No room: an answer that found none, worth another try later.
                        slot->state = Slot::State::Failed;
                        slot->retryAt = Clock::now();
                        slot->failure.web.fault = WebFault::TooLarge;
                        slot->failure.web.limit = memoryLimit;
                        slot->failure.web.overBudget = true;
                    }
                }
                result = DownloadResult();
            } else {
                slot->state = Slot::State::Failed;
                slot->retryAt = Clock::now();
                // A refusal fails again at once, and a cancelled download did not fail.
                if (!result.cancelled && result.refused.empty()) {
                    ++slot->failures;
                    slot->retryAt +=
                        pacing.pauses[std::clamp(slot->failures, 1, RetryPacing::kTries - 1) - 1];
                }
                if (result.cancelled) result.web.fault = WebFault::NotSent;
                result.web.body.resize(std::min(result.web.body.size(), kFailedBodyBytes));
                result.web.body.shrink_to_fit();
                slot->failure = std::move(result);
                result = DownloadResult();
            }
        }
        slot->ended.notify_all();
    }

    // In memory while there is room, else in a spill file; false when neither.
    bool Keep(Slot& slot, std::string& bytes) {
        bytes.shrink_to_fit();  // what is counted is what is held (most have no slack)
        const std::size_t size = bytes.size();
        if (memory + size <= memoryLimit) {
            memory += size;
            slot.bytes = std::make_shared<const std::string>(std::move(bytes));
            ++counts.stored;
            return true;
        }
        if (closed || folder.empty()) return false;
        if (!folderMade) folderMade = MakeFolders(folder) && IsOwnFolder(folder);
        if (!folderMade) return false;
        const std::string path = folder + "/" + std::to_string(++fileNumber);
        if (!WriteSpillFile(path, bytes)) return false;
        slot.spillFile = path;
        ++counts.stored;
        ++counts.spilled;
        return true;
    }

    bool Lend(Slot& slot, std::string& bytes) {
        const std::size_t size = bytes.size();
        if (lent->load() + size > memoryLimit) return false;
        lent->fetch_add(size);
        slot.bytes = std::shared_ptr<const std::string>(
            new std::string(std::move(bytes)), [counter = lent, size](const std::string* held) {
                counter->fetch_sub(size);
                delete held;
            });
        return true;
    }

    void Forget(const std::string& url, const Ticket& slot) {
        if (auto at = slots.find(url); at != slots.end() && at->second == slot) slots.erase(at);
    }

    std::vector<std::unique_ptr<DownloadBatch>> TakeFinished() {
        std::lock_guard lock(mutex);
        return std::move(finished);
    }
};

PictureStore::PictureStore(DownloadPool& pool, std::string spillFolder, const RetryPacing& pacing,
                           std::size_t memoryBytes)
    : pool_(pool), core_(std::make_shared<Core>()) {
    core_->folder = std::move(spillFolder);
    core_->pacing = pacing;
    core_->memoryLimit = memoryBytes;
    // What a killed run left there must not pass for this run's pictures. Something else of
    // that name (a file, a link) is left alone, and nothing is spilled.
    RemoveSpillFolder(core_->folder);
    const platform::FileKind kind = platform::InspectOwn(core_->folder).kind;
    if (kind != platform::FileKind::Missing && kind != platform::FileKind::Folder) {
        core_->folder.clear();
    }
}

PictureStore::~PictureStore() {
    Close();
    std::vector<std::unique_ptr<DownloadBatch>> batches = core_->TakeFinished();
    {
        std::lock_guard lock(core_->mutex);
        for (auto& [url, slot] : core_->slots) {
            if (slot->batch) batches.push_back(std::move(slot->batch));
        }
    }
    // Their queued downloads end as cancelled, which takes the lock again.
    batches.clear();
}

std::string PictureStore::SpillFolderFor(const std::string& savePath) {
    const platform::PathParts parts = platform::SplitPath(savePath);
    return std::string(parts.folder) + "." + std::string(parts.name) + ".pictures";
}

PictureStore::Ticket PictureStore::Want(const DownloadRequest& request) {
    core_->TakeFinished();
    Ticket slot;
    DownloadRequest wanted = request;
    {
        std::lock_guard lock(core_->mutex);
        Ticket& held = core_->slots[request.url];
        if (held && held->state != Slot::State::Failed) return held;
        auto fresh = std::make_shared<Slot>();
        if (held) {
            fresh->failures = held->failures;
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(held->retryAt - Clock::now());
            wanted.delay = std::max(wanted.delay, left);
        }
        held = fresh;
        slot = fresh;
        ++core_->counts.downloads;
    }
    wanted.ended = [core = std::weak_ptr<Core>(core_), weakSlot = std::weak_ptr<Slot>(slot),
                    url = request.url](DownloadResult& result) {
        const std::shared_ptr<Core> owner = core.lock();
        const Ticket ended = weakSlot.lock();
        if (owner && ended) owner->Ended(url, ended, result);
    };
    std::vector<DownloadRequest> requests;
    requests.push_back(std::move(wanted));
    std::unique_ptr<DownloadBatch> batch = pool_.Start(std::move(requests));
    {
        std::lock_guard lock(core_->mutex);
        // A stopped pool ended it at once.
        if (slot->state == Slot::State::Pending) slot->batch = std::move(batch);
    }
    return slot;
}

DownloadResult PictureStore::Take(Ticket ticket, const DownloadRequest& request) {
    for (int attempt = 1;; ++attempt) {
        DownloadResult result;
        std::shared_ptr<const std::string> bytes;
        {
            std::unique_lock lock(core_->mutex);
            if (ticket->state == Slot::State::Pending && ticket->batch) ticket->batch->Prefer(0);
            ticket->ended.wait(lock, [&ticket] { return ticket->state != Slot::State::Pending; });
            if (ticket->state == Slot::State::Failed) return ticket->failure;
            bytes = ticket->bytes;
            // Read under the lock: Close does not remove the file meanwhile.
            if (!bytes && !ReadWholeFile(ticket->spillFile, result.web.body)) {
                core_->Forget(request.url, ticket);
                result.web.body.clear();
                if (attempt == 2) {
                    result.web.fault = WebFault::NotSent;
                    return result;
                }
                lock.unlock();
                ticket = Want(request);
                continue;
            }
        }
        if (bytes) result.web.body = *bytes;
        result.web.status = 200;
        return result;
    }
}

void PictureStore::Close() {
    std::lock_guard lock(core_->mutex);
    if (core_->closed) return;
    core_->closed = true;
    // The stored pictures go (an item still under way after a stop keeps what it took); the
    // downloads on their way end as they end.
    for (auto at = core_->slots.begin(); at != core_->slots.end();) {
        if (at->second->state == Slot::State::Stored) {
            at = core_->slots.erase(at);
        } else {
            ++at;
        }
    }
    core_->memory = 0;
    RemoveSpillFolder(core_->folder);
}

PictureStore::Counts PictureStore::Tally() const {
    std::lock_guard lock(core_->mutex);
    Counts counts = core_->counts;
    counts.memoryBytes = core_->memory;
    return counts;
}

}  // namespace tessaloom
