/*
 * Groups failed items by their cause's `group` text, keeping groups in the order of each one's
 * first failure. It also counts items written with pictures missing. Each method holds `mutex_`.
 */
#include "package/failure_tally.h"

namespace tessaloom {

void FailureTally::Add(const FailureCause& cause, const std::string& itemNumber) {
    std::lock_guard lock(mutex_);
    // `index_` finds a group's slot in `groups_`; a new group gets the next slot, which the
    // `push_back` below then fills.
    auto [at, added] = index_.try_emplace(cause.group, groups_.size());
    if (added) groups_.push_back({cause.group, {}});
    groups_[at->second].itemNumbers.push_back(itemNumber);
}

void FailureTally::AddMissingPictures() {
    std::lock_guard lock(mutex_);
    ++itemsWithMissingPictures_;
}

std::vector<FailureGroup> FailureTally::Groups() const {
    std::lock_guard lock(mutex_);
    // Returns a copy, so the caller can read it without holding the lock.
    return groups_;
}

int FailureTally::ItemsWithMissingPictures() const {
    std::lock_guard lock(mutex_);
    return itemsWithMissingPictures_;
}

}  // namespace tessaloom
