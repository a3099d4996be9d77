/*
 * Records, for each credential index, the time its gateway ban ends, and answers whether one
 * credential rests or when every credential rests at once. Each method takes `mutex_` for its
 * whole body, so workers can call them in any order. `Rest` only ever moves an end later.
 * `ClaimWaitNotice` lets one caller per new end time log the shared wait.
 */
#include "package/credential_rests.h"

#include <algorithm>

namespace tessaloom {

void CredentialRests::Rest(std::size_t index, Clock::time_point until, const std::string& cause) {
    std::lock_guard lock(mutex_);
    // Keeps the later of the two ends, so a shorter ban reported afterwards never cuts a longer
    // one short. An index past the list changes no end, but its cause is still recorded.
    if (index < until_.size()) until_[index] = std::max(until_[index], until);
    lastCause_ = cause;
}

std::string CredentialRests::LastCause() const {
    std::lock_guard lock(mutex_);
    return lastCause_;
}

bool CredentialRests::Resting(std::size_t index, Clock::time_point now) const {
    std::lock_guard lock(mutex_);
    return index < until_.size() && until_[index] > now;
}

std::optional<CredentialRests::Clock::time_point> CredentialRests::AllRestUntil(
    Clock::time_point now) const {
    std::lock_guard lock(mutex_);
    if (until_.empty()) return std::nullopt;
    Clock::time_point first = Clock::time_point::max();
    for (const Clock::time_point until : until_) {
        // One credential whose end has passed means work can go on now, so there is no shared
        // wait.
        if (until <= now) return std::nullopt;
        first = std::min(first, until);
    }
    return first;
}

bool CredentialRests::ClaimWaitNotice(Clock::time_point end) {
    std::lock_guard lock(mutex_);
    // Compares only with the last claimed end, so a new end time can be claimed again.
    if (noticed_ && *noticed_ == end) return false;
    noticed_ = end;
    return true;
}

}  // namespace tessaloom
