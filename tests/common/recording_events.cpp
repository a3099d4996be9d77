/*
 * Records run events behind one mutex, so the run's threads may report while the test reads.
 * RunFinished and RowFinished wake the waiters on changed_, whose predicates check the counts
 * under the lock, so a count reached before a wait starts still satisfies it. Readers get copies
 * taken under the lock.
 */
#include "common/recording_events.h"

namespace tessaloom::testsupport {

void RecordingEvents::RunFinished(const RunSummary& summary) {
    std::lock_guard lock(mutex_);
    summaries_.push_back(summary);
    changed_.notify_all();
}

void RecordingEvents::ShowMessage(const std::string& text) {
    std::lock_guard lock(mutex_);
    // No notify here, since no wait looks at messages.
    messages_.push_back(text);
}

void RecordingEvents::RowFinished() {
    std::lock_guard lock(mutex_);
    ++rowsFinished_;
    changed_.notify_all();
}

bool RecordingEvents::WaitFinished(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // wait_for with a predicate returns the predicate's value, so reaching the count exactly as
    // the time ends still counts as true.
    return changed_.wait_for(lock, timeout, [&] { return summaries_.size() >= count; });
}

bool RecordingEvents::WaitRows(int rows, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return rowsFinished_ >= rows; });
}

std::vector<RunSummary> RecordingEvents::Summaries() const {
    std::lock_guard lock(mutex_);
    return summaries_;
}

std::size_t RecordingEvents::FinishedCount() const {
    std::lock_guard lock(mutex_);
    return summaries_.size();
}

RunSummary RecordingEvents::At(std::size_t index) const {
    std::lock_guard lock(mutex_);
    // at() throws std::out_of_range for an index past the summaries recorded.
    return summaries_.at(index);
}

std::vector<std::string> RecordingEvents::Messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
}

int RecordingEvents::RowsFinished() const {
    std::lock_guard lock(mutex_);
    return rowsFinished_;
}

void RecordingEvents::Reset() {
    std::lock_guard lock(mutex_);
    summaries_.clear();
    messages_.clear();
    // Waiters are not woken, since clearing can only push their counts further off.
    rowsFinished_ = 0;
}

}  // namespace tessaloom::testsupport
