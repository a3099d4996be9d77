// The picture answers of one run, each address downloaded once for all its items: the first
// item that names an address starts its download through the run's pool; an item that names it
// while it is on its way waits for that download; a later item takes the stored bytes and
// writes its own copy. Only pictures are stored (an HTTP 200 whose body has a picture's
// signature); a failure is handed to the items that waited for that download and then
// forgotten but for its time: the next item that names the address downloads it again, no
// sooner than the retry pacing's pause after that failure (the run's ledger still bounds the
// tries of an address).
//
// Memory: the first kMemoryBytes of stored pictures stay in memory, the rest go to files in a
// folder of the store's own beside the package (SpillFolderFor), made afresh when the store is
// made, so that a folder a killed run left behind is gone before anything is written, and
// removed by Close or the store's end. Answers are taken from the pool as each download ends,
// so the pool's byte limit counts only answers on their way. A store that cannot write a spill
// file (or has no folder) holds the picture only for the items waiting for it, while such
// pictures take no more than kMemoryBytes; past that those items find it failed as an answer
// without room (worth another try).
//
// 32 MB: the pictures that many items of a shop share (banners, size charts, brand marks) are
// tens to a few hundred kilobytes, so a few hundred of them stay in memory; the run's bound
// (under 300 MB whatever the servers send) is this, the pool's 64 MB of answers on their way
// plus its 32 MB read before that limit applies, one picture at the 20 MB cap for each of the
// five workers (waited for or being written), the 24 MB of item answers and the answers of the
// items whose pictures are on their way (1 MB each at most, see ItemWorker); and, only when
// spill files cannot be written, another kMemoryBytes.
//
// Thread-safe: workers call Want and Take, and the pool's driving thread hands in the ended
// downloads. The store's lock comes before the pool's (it prefers a download under it) and is
// never held while a download is handed over.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "package/retry_pacing.h"
#include "web/download_pool.h"

namespace tessaloom {

class PictureStore {
public:
    static constexpr std::size_t kMemoryBytes = std::size_t{32} << 20;

    // What an item wants of one address: a download on its way, its ended answer, or the
    // stored picture.
    struct Slot;
    using Ticket = std::shared_ptr<Slot>;

    // `spillFolder` empty: nothing is spilled. Whatever the folder holds is removed first.
    PictureStore(DownloadPool& pool, std::string spillFolder, const RetryPacing& pacing,
                 std::size_t memoryBytes = kMemoryBytes);
    // Queued downloads are cancelled; the spill folder is removed.
    ~PictureStore();
    PictureStore(const PictureStore&) = delete;
    PictureStore& operator=(const PictureStore&) = delete;

    // The folder the store of a run writing `savePath` spills to: hidden, beside the package,
    // named after it (the package's lock keeps a second run of the same package away).
    static std::string SpillFolderFor(const std::string& savePath);

    // The address's stored picture, or its download on the way, or else a new download of the
    // request (after what is left of the pacing's pause when it failed before).
    Ticket Want(const DownloadRequest& request);
    // Waits until the ticket's download has ended (it goes first in the pool) and returns the
    // answer: the picture as an HTTP 200 answer, or the failed (or cancelled) download's
    // result. A spilled picture that cannot be read back is downloaded again, as `request`.
    DownloadResult Take(Ticket ticket, const DownloadRequest& request);

    // Removes the spill folder; later pictures stay in memory only while there is room.
    void Close();

    // Downloads started, pictures stored, bytes in memory and files spilled, for tests and
    // benchmarks.
    struct Counts {
        int downloads = 0;
        int stored = 0;
        std::size_t memoryBytes = 0;
        int spilled = 0;
    };
    Counts Tally() const;

private:
    struct Core;
    DownloadPool& pool_;
    std::shared_ptr<Core> core_;
};

}  // namespace tessaloom
