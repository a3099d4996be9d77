/*
 * Tests of JobState as the shared state of one run: workers claim row numbers counting up from 1,
 * append package rows and leave, and exactly one call, a worker's fifth leave or a stop, reports
 * that the run has ended. A confirmed stop refuses later appends, lets the failure count be set
 * from the rows not appended, and turns CheckPoint to Stop, while a pause holds CheckPoint until a
 * resume or a stop. The two race tests repeat many rounds so that a lost row, a row handed out
 * twice or a second ending shows up.
 */
#include "package/job_state.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>
#include <vector>

namespace tessaloom {
namespace {

TEST(JobState, ThreeRowsFiveWorkersHandEachRowOutOnceAndEndOnce) {
    JobState job(3);
    std::vector<int> claimed;
    // Eight claims on three rows: only the first three succeed, with rows 1, 2 and 3 in order, and
    // the other five give nothing.
    for (int i = 0; i < 8; ++i) {
        if (auto row = job.ClaimRow()) claimed.push_back(*row);
    }
    EXPECT_EQ(claimed, (std::vector<int>{1, 2, 3}));
    EXPECT_FALSE(job.ClaimRow().has_value());
    std::vector<bool> leaves;
    // Only the fifth leave reports the end of the run; the first four leave other workers still in
    // it.
    for (int i = 0; i < 5; ++i) leaves.push_back(job.LeaveRun());
    EXPECT_EQ(leaves, (std::vector<bool>{false, false, false, false, true}));
}

TEST(JobState, EmptyRunEndsThroughItsFifthWorker) {
    // With no rows there is nothing to claim, but the run still ends only when the fifth worker
    // leaves.
    JobState job(0);
    EXPECT_FALSE(job.ClaimRow().has_value());
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(job.LeaveRun());
    EXPECT_TRUE(job.LeaveRun());
}

TEST(JobState, AppendCountsUntilAStopIsConfirmed) {
    JobState job(4);
    EXPECT_TRUE(job.AppendPackageRow("a\r\n"));
    // The first stop is confirmed with true; from then on appends are refused, so the refused row
    // adds nothing to the package text or the success count.
    EXPECT_TRUE(job.RequestStop());
    EXPECT_FALSE(job.AppendPackageRow("b\r\n"));
    EXPECT_EQ(job.TakePackageRows(), "a\r\n");
    EXPECT_EQ(job.SuccessCount(), 1);
    // The failure count is the rows that were not appended: 4 rows minus 1 success gives 3.
    job.SetFailureCount();
    EXPECT_EQ(job.FailureCount(), 3);
    EXPECT_EQ(job.CheckPoint(), Flow::Stop);
}

TEST(JobState, StopAfterTheFifthLeaveChangesNothingAndAStopEndsOnlyOnce) {
    JobState ended(1);
    for (int i = 0; i < 4; ++i) ended.LeaveRun();
    EXPECT_TRUE(ended.LeaveRun());
    // The fifth leave has already ended the run, so the stop ends nothing and is not even
    // recorded.
    EXPECT_FALSE(ended.RequestStop());
    EXPECT_FALSE(ended.StopRequested());

    JobState stopped(1);
    EXPECT_TRUE(stopped.RequestStop());
    // A second stop is not confirmed, and since the stop ended the run, none of the five leaves
    // reports an ending.
    EXPECT_FALSE(stopped.RequestStop());
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(stopped.LeaveRun());
}

TEST(JobState, PausedCheckPointWaitsUntilResumeOrStop) {
    for (bool stop : {false, true}) {
        JobState job(1);
        job.SetPaused(true);
        std::atomic<int> result{-1};
        // result stays -1 while CheckPoint blocks, then becomes 1 for Go or 0 for Stop.
        std::thread worker([&] { result = job.CheckPoint() == Flow::Go ? 1 : 0; });
        // The worker cannot leave while paused; it is released by the call below only.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(result.load(), -1);
        if (stop) {
            EXPECT_TRUE(job.RequestStop());  // no resume needed
        } else {
            job.SetPaused(false);
        }
        worker.join();
        EXPECT_EQ(result.load(), stop ? 0 : 1) << "stop=" << stop;
    }
}

// Many threads racing on one run: every row once, every append kept, exactly one ending.
TEST(JobState, ConcurrentWorkersShareTheRunWithoutLoss) {
    constexpr int kRows = 1000;
    for (int round = 0; round < 20; ++round) {
        JobState job(kRows);
        std::atomic<int> enders{0};
        std::vector<std::vector<int>> claims(JobState::kWorkerCount);
        std::vector<std::thread> workers;
        for (int w = 0; w < JobState::kWorkerCount; ++w) {
            workers.emplace_back([&, w] {
                // A worker stops on a Stop or when no row is left, and always leaves once
                // afterwards.
                while (job.CheckPoint() == Flow::Go) {
                    auto row = job.ClaimRow();
                    if (!row) break;
                    claims[w].push_back(*row);
                    job.AppendPackageRow("r\r\n");
                }
                if (job.LeaveRun()) ++enders;
            });
        }
        for (auto& t : workers) t.join();
        std::set<int> all;
        std::size_t count = 0;
        for (const auto& c : claims) {
            all.insert(c.begin(), c.end());
            count += c.size();
        }
        ASSERT_EQ(count, static_cast<std::size_t>(kRows));
        ASSERT_EQ(all.size(), static_cast<std::size_t>(kRows));
        ASSERT_EQ(job.SuccessCount(), kRows);
        // Each appended row is the three bytes "r\r\n", so 1000 rows give 3000 bytes with none
        // lost.
        ASSERT_EQ(job.TakePackageRows().size(), static_cast<std::size_t>(kRows) * 3);
        ASSERT_EQ(enders.load(), 1);
    }
}

// A stop racing with the last workers: the run ends exactly once either way.
TEST(JobState, StopRacingTheLastLeaveEndsTheRunOnce) {
    for (int round = 0; round < 200; ++round) {
        // No rows, five leaves and one stop all race, and exactly one of the six calls may report
        // the end.
        JobState job(0);
        std::atomic<int> endings{0};
        std::vector<std::thread> threads;
        for (int w = 0; w < JobState::kWorkerCount; ++w) {
            threads.emplace_back([&] {
                if (job.LeaveRun()) ++endings;
            });
        }
        threads.emplace_back([&] {
            if (job.RequestStop()) ++endings;
        });
        for (auto& t : threads) t.join();
        ASSERT_EQ(endings.load(), 1);
    }
}

}  // namespace
}  // namespace tessaloom
