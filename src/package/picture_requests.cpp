#include "package/picture_requests.h"

#include "package/picture_fetch.h"
#include "web/request_text.h"

namespace tessaloom {

std::string PictureRequests::HostKey(const std::string& url) {
    const AddressParts parts = SplitAddress(url);
    return parts.host + ":" + std::to_string(parts.port);
}

std::string PictureRequests::RefusalLocked(const std::string& url) const {
    if (auto host = hostTimeOuts_.find(HostKey(url));
        host != hostTimeOuts_.end() && host->second >= kHostTimeOuts) {
        WebResult timedOut;
        timedOut.fault = WebFault::TimedOut;
        return WebFailureCause(timedOut);
    }
    if (auto address = addresses_.find(url);
        address != addresses_.end() && address->second.count >= kTriesPerAddress) {
        return address->second.cause;
    }
    return {};
}

std::string PictureRequests::Refusal(const std::string& url) {
    std::lock_guard lock(mutex_);
    return RefusalLocked(url);
}

bool PictureRequests::Ended(const std::string& url, const WebResult& result) {
    const PictureVerdict verdict = JudgePictureAnswer(result);
    std::lock_guard lock(mutex_);
    if (result.fault == WebFault::TimedOut) {
        // Only a host that has not answered once in the run can be dead: one that answered is
        // slow now and then, and its next picture may well come.
        if (const std::string host = HostKey(url); answeredHosts_.count(host) == 0) {
            ++hostTimeOuts_[host];
        }
    } else if (result.status != 0) {
        // The host answered: its time-outs so far were passing ones, unless it is marked.
        const std::string key = HostKey(url);
        if (auto host = hostTimeOuts_.find(key);
            host == hostTimeOuts_.end() || host->second < kHostTimeOuts) {
            if (host != hostTimeOuts_.end()) hostTimeOuts_.erase(host);
            answeredHosts_.insert(key);
        }
    }
    if (verdict.picture) return false;
    Failures& failures = addresses_[url];
    ++failures.count;
    failures.cause = verdict.cause;
    return verdict.retry && RefusalLocked(url).empty();
}

int PictureRequests::DeadHosts() const {
    std::lock_guard lock(mutex_);
    int dead = 0;
    for (const auto& [host, timeOuts] : hostTimeOuts_) dead += timeOuts >= kHostTimeOuts;
    return dead;
}

}  // namespace tessaloom
