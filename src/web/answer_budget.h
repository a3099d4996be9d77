// Room in memory for answer bodies, shared by the requests of a run: each holder (a worker's
// current answer) takes room as its body grows and gives it back when it is done with the
// answer, so that the answers held at once never pass the budget, whatever each may be.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace tessaloom {

class AnswerBudget {
public:
    explicit AnswerBudget(std::size_t bytes) : bytes_(bytes) {}
    AnswerBudget(const AnswerBudget&) = delete;
    AnswerBudget& operator=(const AnswerBudget&) = delete;

    std::size_t Bytes() const { return bytes_; }
    std::size_t Taken() const;

private:
    friend class AnswerRoom;
    using Clock = std::chrono::steady_clock;

    // Takes `more` bytes for a holder that holds `held` already. Waits while the room is taken
    // by others who will give it back (holders that are not waiting themselves), until
    // `deadline`. False, nothing taken, when the whole budget is too small, when every other
    // holder waits too (none of them could ever give room back), or at the deadline.
    bool Take(std::size_t held, std::size_t more, Clock::time_point deadline);
    void Give(std::size_t bytes);

    const std::size_t bytes_;
    mutable std::mutex mutex_;
    std::condition_variable roomGiven_;
    std::size_t taken_ = 0;
    int holders_ = 0;         // holders with room taken
    int waitingHolders_ = 0;  // of them, those waiting for more
};

// One holder's share of a budget. Without a budget it takes nothing and always grows.
class AnswerRoom {
public:
    AnswerRoom() = default;
    explicit AnswerRoom(AnswerBudget* budget) : budget_(budget) {}
    AnswerRoom(const AnswerRoom&) = delete;
    AnswerRoom& operator=(const AnswerRoom&) = delete;
    ~AnswerRoom() { Reset(nullptr); }

    // Gives back what is held and takes room from `budget` from now on.
    void Reset(AnswerBudget* budget);
    // Holds `bytes` in all (never less than held already); see AnswerBudget::Take.
    bool GrowTo(std::size_t bytes, std::chrono::steady_clock::time_point deadline);
    std::size_t Held() const { return held_; }
    // The budget's size; 0 without one.
    std::size_t BudgetBytes() const { return budget_ != nullptr ? budget_->Bytes() : 0; }

private:
    AnswerBudget* budget_ = nullptr;
    std::size_t held_ = 0;
};

}  // namespace tessaloom
