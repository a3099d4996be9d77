// What one run has learned of the picture addresses it asks for. No address is asked more
// than kTriesPerAddress times without a picture in a run, whatever asks for it (the two
// description passes, the failure policy's second download, another item with the same
// picture): past that it fails at once with the cause it gave last. A host that timed out
// kHostTimeOuts times without answering once in the run is not waited for again: its other
// pictures fail at once with the time-out as their cause. A host that has answered is never
// marked: all of a marketplace's pictures come from a few hosts, and passing time-outs in a
// long run (two in a row happen soon among thousands of requests) must not cost every later
// picture. An address that
// answered with a picture is not bounded: the run's picture store keeps it, so it is asked
// again only when the store could not keep it.
//
// Shared by the workers and the download pool's driving thread; every operation takes the
// ledger's own lock.
#pragma once

#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "package/retry_pacing.h"
#include "web/download_pool.h"
#include "web/web_result.h"

namespace tessaloom {

class PictureRequests final : public DownloadPolicy {
public:
    static constexpr int kTriesPerAddress = RetryPacing::kTries;
    static constexpr int kHostTimeOuts = 2;

    // The cause the address fails with without a request; empty when it may be asked.
    std::string Refusal(const std::string& url) override;
    // Records one try of the address; true when it failed in a way another try may mend and
    // the address may still be asked.
    bool Ended(const std::string& url, const WebResult& result) override;

    // Hosts marked as timed out, for the log and tests.
    int DeadHosts() const;

private:
    static std::string HostKey(const std::string& url);
    std::string RefusalLocked(const std::string& url) const;

    struct Failures {
        int count = 0;
        std::string cause;  // GBK, of the last failed try
    };
    mutable std::mutex mutex_;
    std::unordered_map<std::string, Failures> addresses_;  // addresses that failed
    // "host:port" → time-outs of a host that has not answered; kHostTimeOuts and more: marked
    // for the run.
    std::unordered_map<std::string, int> hostTimeOuts_;
    std::unordered_set<std::string> answeredHosts_;  // hosts that answered once in the run
};

}  // namespace tessaloom
