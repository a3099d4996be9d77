// The room of a run's answers: taken as bodies grow, waited for while others hold it, refused
// when it could never come.
#include "web/answer_budget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "support/gbk_text.h"
#include "web/test_servers.h"
#include "web/web_client.h"

namespace tessaloom {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

TEST(AnswerBudgetTest, RoomIsTakenGivenBackAndNeverPassesTheBudget) {
    AnswerBudget budget(100);
    const auto soon = Clock::now() + 50ms;
    {
        AnswerRoom room(&budget);
        EXPECT_TRUE(room.GrowTo(60, soon));
        EXPECT_TRUE(room.GrowTo(40, soon));  // never less than held
        EXPECT_EQ(room.Held(), 60u);
        EXPECT_EQ(budget.Taken(), 60u);
        // More than the whole budget is refused at once, and what is held stays held.
        EXPECT_FALSE(room.GrowTo(101, Clock::now() + 10s));
        EXPECT_EQ(budget.Taken(), 60u);
        EXPECT_TRUE(room.GrowTo(100, soon));
    }
    EXPECT_EQ(budget.Taken(), 0u);
    // Without a budget a room always grows.
    AnswerRoom unbounded;
    EXPECT_TRUE(unbounded.GrowTo(std::size_t{1} << 40, soon));
}

// A holder that needs room another holder will give back waits for it.
TEST(AnswerBudgetTest, AWorkerWaitsForRoomAnotherGivesBack) {
    AnswerBudget budget(100);
    AnswerRoom first(&budget);
    ASSERT_TRUE(first.GrowTo(80, Clock::now()));
    std::atomic<bool> given{false};
    std::thread giver([&] {
        std::this_thread::sleep_for(50ms);
        given = true;
        first.Reset(nullptr);
    });
    AnswerRoom second(&budget);
    EXPECT_TRUE(second.GrowTo(50, Clock::now() + 10s));
    EXPECT_TRUE(given);
    giver.join();
    EXPECT_EQ(budget.Taken(), 50u);
}

// Two holders that each wait for the other's room would wait for ever: the second to ask is
// refused at once and gives its room back, and the first then gets room. A wait that could
// end also ends at its deadline.
TEST(AnswerBudgetTest, HoldersWaitingForEachOtherDoNotWaitForEver) {
    AnswerBudget budget(100);
    AnswerRoom rooms[2] = {AnswerRoom(&budget), AnswerRoom(&budget)};
    ASSERT_TRUE(rooms[0].GrowTo(40, Clock::now()));
    ASSERT_TRUE(rooms[1].GrowTo(40, Clock::now()));
    EXPECT_FALSE(rooms[0].GrowTo(70, Clock::now() + 50ms));  // the other goes on: a wait
    const auto start = Clock::now();
    std::atomic<int> grown{0};
    std::thread holders[2];
    for (int i = 0; i < 2; ++i) {
        holders[i] = std::thread([&, i] {
            if (rooms[i].GrowTo(70, Clock::now() + 10s)) {
                ++grown;
            } else {
                rooms[i].Reset(nullptr);
            }
        });
    }
    for (std::thread& holder : holders) holder.join();
    EXPECT_EQ(grown, 1);
    EXPECT_LT(Clock::now() - start, 5s);
    EXPECT_EQ(budget.Taken(), 70u);
}

// Through the web client: an answer the budget has no room for is refused as too large, with
// the budget as its cause, and is worth another try.
TEST(AnswerBudgetTest, AnAnswerWithoutRoomIsRefusedWithItsCause) {
    test::RawServer server(test::RawServer::Mode::Reply,
                           test::HttpReply("Connection: close\r\n", std::string(5000, 'a')));
    AnswerBudget budget(2048);
    AnswerRoom room(&budget);
    WebRequest request;
    request.url = server.base() + "/x";
    request.timeoutSeconds = 5;
    request.room = &room;
    const WebResult result = WebClient::Exchange(request);
    EXPECT_EQ(result.fault, WebFault::TooLarge);
    EXPECT_TRUE(result.overBudget);
    EXPECT_TRUE(result.body.empty());
    EXPECT_EQ(WebFailureCause(result), Gbk("答复过大（同时读取的答复超过 2 KB）"));
    EXPECT_TRUE(IsTransient(result));

    // With room enough, the same answer comes whole and its room stays held until given back.
    AnswerBudget larger(std::size_t{1} << 20);
    room.Reset(&larger);
    const WebResult whole = WebClient::Exchange(request);
    EXPECT_TRUE(whole.Ok());
    EXPECT_EQ(whole.body.size(), 5000u);
    EXPECT_GE(larger.Taken(), 5000u);
    room.Reset(nullptr);
    EXPECT_EQ(larger.Taken(), 0u);
}

}  // namespace
}  // namespace tessaloom
