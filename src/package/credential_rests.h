// Credentials that rest until a gateway ban ends, shared by the workers of one run. Every
// operation takes the rests' own lock and nothing else.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tessaloom {

class CredentialRests {
public:
    using Clock = std::chrono::steady_clock;
    explicit CredentialRests(std::size_t count = 0) : until_(count) {}
    // `cause` is the ban's, for an item that cannot wait for the credentials to come back.
    void Rest(std::size_t index, Clock::time_point until, const std::string& cause);
    std::string LastCause() const;
    bool Resting(std::size_t index, Clock::time_point now) const;
    // When the first resting credential comes back; none when one is free now.
    std::optional<Clock::time_point> AllRestUntil(Clock::time_point now) const;
    // True once per end time: the one worker that logs the wait.
    bool ClaimWaitNotice(Clock::time_point end);

private:
    mutable std::mutex mutex_;
    std::vector<Clock::time_point> until_;
    std::optional<Clock::time_point> noticed_;
    std::string lastCause_;
};

}  // namespace tessaloom
