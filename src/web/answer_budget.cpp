/*
 * Holds the budget's count under one mutex, and each room asks it only for growth beyond what it
 * holds. Give wakes every waiter, and a holder counts in holders_ from its first nonzero take
 * until Give.
 */
#include "web/answer_budget.h"

namespace tessaloom {

std::size_t AnswerBudget::Taken() const {
    std::lock_guard lock(mutex_);
    return taken_;
}

bool AnswerBudget::Take(std::size_t held, std::size_t more, Clock::time_point deadline) {
    // Checked without the lock since bytes_ is const; the subtraction avoids overflow: with 100
    // bytes, held 60 and more 50, 60 > 50 refuses.
    if (more > bytes_ || held > bytes_ - more) return false;
    std::unique_lock lock(mutex_);
    if (held > 0) ++waitingHolders_;
    bool granted = true;
    while (taken_ + more > bytes_) {
        // Room comes back only from a holder that goes on with its work.
        const int others = holders_ - (held > 0 ? 1 : 0);
        const int othersWaiting = waitingHolders_ - (held > 0 ? 1 : 0);
        if (others == othersWaiting ||
            roomGiven_.wait_until(lock, deadline) == std::cv_status::timeout) {
            // Rechecked because room may have come back just as the wait ended.
            granted = taken_ + more <= bytes_;
            break;
        }
    }
    if (held > 0) --waitingHolders_;
    if (!granted) return false;
    taken_ += more;
    // Later growth passes held > 0, so a holder is counted once.
    if (held == 0 && more > 0) ++holders_;
    return true;
}

void AnswerBudget::Give(std::size_t bytes) {
    {
        std::lock_guard lock(mutex_);
        taken_ -= bytes;
        --holders_;
    }
    roomGiven_.notify_all();
}

void AnswerRoom::Reset(AnswerBudget* budget) {
    // Give is skipped at zero held, matching Take never counting a zero holder.
    if (budget_ != nullptr && held_ > 0) budget_->Give(held_);
    held_ = 0;
    budget_ = budget;
}

bool AnswerRoom::GrowTo(std::size_t bytes, std::chrono::steady_clock::time_point deadline) {
    if (bytes <= held_) return true;
    if (budget_ == nullptr) {
        held_ = bytes;
        return true;
    }
    if (!budget_->Take(held_, bytes - held_, deadline)) return false;
    held_ = bytes;
    return true;
}

}  // namespace tessaloom
