// The failed items of a run by cause, for the summary, and the count of items written without
// some of their pictures. Every operation takes the tally's own lock and nothing else.
#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "package/failure_cause.h"

namespace tessaloom {

// One group of failed items, in the order the first of them failed.
struct FailureGroup {
    std::string cause;                     // GBK
    std::vector<std::string> itemNumbers;  // in the order they failed
};

class FailureTally {
public:
    void Add(const FailureCause& cause, const std::string& itemNumber);
    void AddMissingPictures();
    std::vector<FailureGroup> Groups() const;
    int ItemsWithMissingPictures() const;

private:
    mutable std::mutex mutex_;
    std::vector<FailureGroup> groups_;
    std::map<std::string, std::size_t> index_;
    int itemsWithMissingPictures_ = 0;
};

}  // namespace tessaloom
