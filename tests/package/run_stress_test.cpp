// Generation runs against the sandbox with pause, resume and stop at random moments, runs
// started back to back while the workers of a stopped run are still inside a request, and
// stops racing the fifth worker's end. After every run: it ended exactly once, its counters add
// up, the package is whole, and the list lost exactly the rows the package holds.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <set>
#include <thread>

#include "app/endpoints.h"
#include "common/recording_events.h"
#include "common/recording_log.h"
#include "common/sandbox_fixture.h"
#include "common/scoped_endpoints.h"
#include "common/temp_folder.h"
#include "fault/package_check.h"
#include "fixture_service.h"
#include "listing/item_list.h"
#include "package/generation_job.h"
#include "support/gbk_text.h"
#include "web/web_client.h"

namespace tessaloom {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::set<std::string> IdsOf(const ItemList& list) {
    std::set<std::string> ids;
    for (const ItemRow& row : list.Rows()) ids.insert(row.id);
    return ids;
}

std::set<std::string> IdsOfRows(const std::string& markedRows, PackageLayout layout) {
    const fault::PackageCheck check =
        fault::CheckPackageText(PackageText(markedRows, layout), layout);
    return check.idSet;
}

// The package check the stress and fault runs rely on sees each way a package can be broken.
TEST(PackageCheck, SeesEveryWayAPackageBreaks) {
    for (PackageLayout layout : {PackageLayout::Version4, PackageLayout::Version5}) {
        SCOPED_TRACE(static_cast<int>(layout));
        ItemRecord record;
        record.title = Gbk("标题, \"引号\"");
        record.desc = "<p>a,\r\nb</p>";  // a line break inside a quoted value is no new record
        const std::string one = BuildPackageRow(record, "m1:1:0:|;", "101", layout, "mall.x");
        const std::string two = BuildPackageRow(record, "m2:1:0:|;", "102", layout, "mall.x");
        const std::string whole = PackageText(one + two, layout);
        const fault::PackageCheck sound = fault::CheckPackageText(whole, layout);
        EXPECT_TRUE(sound.Sound(2)) << sound.Problem(2);
        EXPECT_EQ(sound.ids, (std::vector<std::string>{"101", "102"}));
        EXPECT_EQ(sound.pictureNames, (std::vector<std::string>{"m1", "m2"}));
        EXPECT_FALSE(sound.Sound(3));  // a count the file does not hold

        const std::size_t lastComma = whole.rfind(',');
        const struct {
            const char* what;
            std::string text;
        } broken[] = {
            {"cut off", whole.substr(0, whole.size() - 5)},
            {"cut inside the description", whole.substr(0, whole.find("a,\r\nb") + 3)},
            {"a column short", whole.substr(0, lastComma) + "\r\n"},
            {"an item twice", PackageText(one + one, layout)},
            {"another header", "x" + whole.substr(1)},
        };
        for (const auto& [what, text] : broken) {
            const fault::PackageCheck check = fault::CheckPackageText(text, layout);
            EXPECT_FALSE(check.Sound(2)) << what;
        }
    }
}

class RunStressTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        InitWebGlobal();
        SetDefaultRetryPacing(testsupport::FixtureService::ShortPacing());
        sandbox::SandboxOptions options = testsupport::SandboxDefaults();
        options.seed = 11;
        options.itemCount = 300;
        options.latencyMs = 8;  // a stop finds workers inside requests
        server_ = testsupport::StartSandbox(options);
        ASSERT_TRUE(server_);
    }
    static void TearDownTestSuite() { server_.reset(); }

    void SetUp() override {
        Endpoints endpoints = testsupport::SandboxEndpoints(*server_);
        endpoints.mallHost = "mall.example";
        endpoints_ = std::make_unique<testsupport::ScopedEndpoints>(endpoints);
        ASSERT_FALSE(temp_.Path().empty());
        credentials_ = server_->Credentials();
    }
    void TearDown() override { endpoints_.reset(); }

    void Configure(PackageLayout layout, PictureMode pictureMode) {
        layout_ = layout;
        SettingsPage page;
        page.selectedLayout = layout;
        settings_.SetPage(page);
        settings_.SetProgram(ProgramOptions{pictureMode, PictureFailurePolicy::Delete, layout});
    }

    // Appends `count` catalogue items that are not in the list yet.
    void AppendFreshRows(int count) {
        const auto& items = server_->Catalog().Items();
        const std::set<std::string> present = IdsOf(list_);
        for (int added = 0; added < count;) {
            const auto& item = items[cursor_++ % items.size()];
            if (present.count(item.id)) continue;
            list_.AppendRow({item.title, item.price, "", item.id});
            ++added;
        }
    }

    std::string SavePath(int run) const {
        return (folder_ / ("pkg-" + std::to_string(run) + ".csv")).string();
    }

    // Checks one ended run. `before` is the list's ids at the start, `job` the run's state.
    void CheckRun(const RunSummary& summary, int run, const std::set<std::string>& before,
                  const std::shared_ptr<JobState>& job) {
        SCOPED_TRACE("run " + std::to_string(run));
        const std::set<std::string> after = IdsOf(list_);
        EXPECT_EQ(summary.itemTotal, static_cast<int>(before.size()));
        // The list's selection is the user's: no run ever changes it.
        EXPECT_TRUE(list_.SelectedRows().empty());
        const std::set<std::string> made = IdsOfRows(job->TakePackageRows(), layout_);
        if (summary.ending == RunEnding::StoppedDiscarded || made.empty()) {
            EXPECT_FALSE(summary.packageWritten);
            EXPECT_FALSE(fs::exists(SavePath(run)));
            EXPECT_EQ(after, before);
            // The journal keeps every row the run made.
            std::set<std::string> journaled;
            for (const JournalRow& row :
                 RunJournal::Read(RunJournal::PathFor(SavePath(run))).rows) {
                journaled.insert(row.itemNumber);
            }
            EXPECT_EQ(journaled, made);
            return;
        }
        ASSERT_TRUE(summary.packageWritten);
        EXPECT_EQ(summary.successCount + summary.failureCount, summary.itemTotal);
        const fault::PackageCheck check = fault::CheckPackageFile(SavePath(run), layout_);
        EXPECT_TRUE(check.Sound(summary.successCount)) << check.Problem(summary.successCount);
        // Exactly the rows of the package leave the list; none of the package stays.
        std::set<std::string> expected;
        for (const std::string& id : before) {
            if (!check.idSet.count(id)) expected.insert(id);
        }
        for (const std::string& id : check.idSet) EXPECT_TRUE(before.count(id)) << id;
        EXPECT_EQ(after, expected);
    }

    static std::unique_ptr<sandbox::SandboxServer> server_;
    std::unique_ptr<testsupport::ScopedEndpoints> endpoints_;
    testsupport::TempFolder temp_;
    fs::path folder_{temp_.Path()};
    ItemList list_;
    testsupport::CountingLog log_;
    testsupport::RecordingEvents events_;
    FixedSettings settings_;
    CredentialList credentials_;
    PackageLayout layout_ = PackageLayout::Version5;
    std::size_t cursor_ = 0;
};

std::unique_ptr<sandbox::SandboxServer> RunStressTest::server_;

const std::string& ResumeCaption() {
    static const std::string text = Gbk("继续");
    return text;
}

// Twenty runs of 10 to 40 rows, each poked a few times at random moments (pause, resume, stop with
// each answer); half of them start the moment the previous run ended, without waiting for its
// workers, and a discarded run is followed at once by the next over the same list.
TEST_F(RunStressTest, PauseResumeAndStopAtRandomMoments) {
    const unsigned seed = 20261215;
    std::printf("[ seed     ] %u\n", seed);
    std::mt19937 random(seed);
    auto below = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };

    GenerationJob job(list_, log_, settings_, events_, credentials_);
    std::vector<std::shared_ptr<JobState>> jobs;
    int stoppedYes = 0, stoppedNo = 0, finished = 0, overlapping = 0;
    const int kRuns = 20;
    for (int run = 0; run < kRuns; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        Configure(run % 3 == 2 ? PackageLayout::Version4 : PackageLayout::Version5,
                  run % 4 == 1 ? PictureMode::AllDescriptionPictures : PictureMode::None);
        const bool backToBack = below(2) == 0;
        const bool afterDiscard = run > 0 && events_.At(static_cast<std::size_t>(run - 1)).ending ==
                                                 RunEnding::StoppedDiscarded;
        if (!(afterDiscard && backToBack)) {
            if (!backToBack) job.WaitForWorkers();
            list_.Clear();
            AppendFreshRows(10 + below(31));
        }
        const std::set<std::string> before = IdsOf(list_);
        overlapping += job.LiveWorkers() > 0;
        ASSERT_EQ(job.StartRun(SavePath(run)), StartResult::Started);
        jobs.push_back(job.CurrentJob());

        const int pokes = below(5);
        for (int poke = 0; poke < pokes && job.Running(); ++poke) {
            std::this_thread::sleep_for(std::chrono::milliseconds(below(120)));
            switch (below(6)) {
                case 0:
                case 1:
                    job.TogglePause();
                    break;
                case 2:
                    job.StopRun(StopAnswer::Cancel);
                    break;
                case 3:
                    job.StopRun(StopAnswer::Yes);
                    break;
                case 4:
                    job.StopRun(StopAnswer::No);
                    break;
                default:
                    break;
            }
        }
        if (job.PauseCaption() == ResumeCaption()) job.TogglePause();
        if (!events_.WaitFinished(static_cast<std::size_t>(run + 1), std::chrono::seconds(90))) {
            ADD_FAILURE() << "the run did not end";
            job.StopRun(StopAnswer::No);
            break;
        }
        const RunSummary summary = events_.At(static_cast<std::size_t>(run));
        stoppedYes += summary.ending == RunEnding::StoppedWithRows;
        stoppedNo += summary.ending == RunEnding::StoppedDiscarded;
        finished += summary.ending == RunEnding::Finished;
        CheckRun(summary, run, before, jobs.back());
    }
    job.WaitForWorkers();
    for (const auto& state : jobs) {
        for (const std::thread& worker : state->workers) EXPECT_FALSE(worker.joinable());
    }
    EXPECT_EQ(job.LiveWorkers(), 0);
    EXPECT_EQ(events_.FinishedCount(), jobs.size());  // one RunFinished per run, none later
    // The only message a run may show: that it made no row and left the package alone.
    for (const std::string& message : events_.Messages()) {
        EXPECT_EQ(message, GenerationJob::NothingWrittenMessage());
    }
    std::printf(
        "[ runs     ] %d finished, %d stopped with rows, %d discarded; %d started while "
        "workers of an earlier run were at work\n",
        finished, stoppedYes, stoppedNo, overlapping);
}

// Runs of six rows, stopped at jittered moments around the time an unstopped run takes, so
// the stop and the fifth worker's leaving meet: whichever wins, the run ends once and its
// package and list agree with its summary.
TEST_F(RunStressTest, StopRacingTheFifthWorkersEnd) {
    const unsigned seed = 6121;
    std::printf("[ seed     ] %u\n", seed);
    std::mt19937 random(seed);
    Configure(PackageLayout::Version5, PictureMode::None);

    GenerationJob job(list_, log_, settings_, events_, credentials_);
    std::vector<std::shared_ptr<JobState>> jobs;
    int run = 0;
    int overlapping = 0;
    auto startRun = [&] {
        list_.Clear();
        AppendFreshRows(6);
        const std::set<std::string> before = IdsOf(list_);
        overlapping += job.LiveWorkers() > 0;
        EXPECT_EQ(job.StartRun(SavePath(run)), StartResult::Started);
        jobs.push_back(job.CurrentJob());
        return before;
    };

    // How long an unstopped run takes here.
    double typicalMs = 0;
    for (int i = 0; i < 3; ++i, ++run) {
        const auto before = startRun();
        const auto start = Clock::now();
        ASSERT_TRUE(
            events_.WaitFinished(static_cast<std::size_t>(run + 1), std::chrono::seconds(60)));
        typicalMs += std::chrono::duration<double, std::milli>(Clock::now() - start).count() / 3;
        CheckRun(events_.At(static_cast<std::size_t>(run)), run, before, jobs.back());
    }
    std::printf("[ typical  ] %.1f ms for six rows\n", typicalMs);

    // The moment of the stop homes in on the end: later after a stop that won, earlier after
    // a run that ended first, with jitter around it.
    std::uniform_real_distribution<double> jitter(0.85, 1.15);
    double factor = 1.0;
    int stopWon = 0, lastWorkerWon = 0;
    const int kRaces = 30;
    for (int race = 0; race < kRaces; ++race, ++run) {
        const StopAnswer answer = race % 3 == 2 ? StopAnswer::No : StopAnswer::Yes;
        const auto before = startRun();
        std::this_thread::sleep_for(std::chrono::microseconds(
            static_cast<long>(typicalMs * factor * jitter(random) * 1000)));
        job.StopRun(answer);
        if (!events_.WaitFinished(static_cast<std::size_t>(run + 1), std::chrono::seconds(60))) {
            ADD_FAILURE() << "run " << run << " did not end";
            break;
        }
        const RunSummary summary = events_.At(static_cast<std::size_t>(run));
        const bool finishedFirst = summary.ending == RunEnding::Finished;
        (finishedFirst ? lastWorkerWon : stopWon)++;
        factor *= finishedFirst ? 1 / 1.15 : 1.15;
        CheckRun(summary, run, before, jobs.back());
    }
    job.WaitForWorkers();
    for (const auto& state : jobs) {
        for (const std::thread& worker : state->workers) EXPECT_FALSE(worker.joinable());
    }
    EXPECT_EQ(job.LiveWorkers(), 0);
    EXPECT_EQ(events_.FinishedCount(), jobs.size());
    std::printf(
        "[ races    ] the stop won %d, the fifth worker won %d; last delay %.0f%%; %d "
        "started while workers of an earlier run were at work\n",
        stopWon, lastWorkerWon, factor * 100, overlapping);
}

// A stop answered No leaves the list and its selection as they were, and once StopRun returns
// the journal holds exactly the rows the run made, so the next run on the package takes them
// over. The stop comes right after a row was taken, when its worker is between appending it
// and recording it.
TEST_F(RunStressTest, DiscardedRunLeavesTheListAndJournalsItsRowsWhenStopReturns) {
    const unsigned seed = 3301;
    std::printf("[ seed     ] %u\n", seed);
    std::mt19937 random(seed);
    Configure(PackageLayout::Version5, PictureMode::None);
    GenerationJob job(list_, log_, settings_, events_, credentials_);
    int checked = 0;
    const int kRuns = 12;
    for (int run = 0; run < kRuns; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        job.WaitForWorkers();
        list_.Clear();
        AppendFreshRows(10);
        ASSERT_EQ(job.StartRun(SavePath(run)), StartResult::Started);
        const std::shared_ptr<JobState> state = job.CurrentJob();
        const int wanted = 1 + static_cast<int>(random() % 4);
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        while (state->SuccessCount() < wanted && job.Running() && Clock::now() < deadline) {
            std::this_thread::yield();
        }
        job.StopRun(StopAnswer::No);
        ASSERT_TRUE(
            events_.WaitFinished(static_cast<std::size_t>(run + 1), std::chrono::seconds(30)));
        if (events_.At(static_cast<std::size_t>(run)).ending != RunEnding::StoppedDiscarded)
            continue;
        EXPECT_EQ(list_.RowCount(), 10u);
        EXPECT_TRUE(list_.SelectedRows().empty());
        std::set<std::string> journaled;
        for (const JournalRow& row : RunJournal::Read(RunJournal::PathFor(SavePath(run))).rows) {
            journaled.insert(row.itemNumber);
        }
        EXPECT_EQ(journaled, IdsOfRows(state->TakePackageRows(), layout_));
        ++checked;
    }
    job.WaitForWorkers();
    EXPECT_GT(checked, 0);
}

// The same pokes against a sandbox that answers badly (error answers, dropped connections,
// garbage, now and then no answer until the short time-out), with description pictures on;
// the last job is destroyed in the middle of a run, as when the window closes.
TEST_F(RunStressTest, StopsWhileTheServiceMisbehaves) {
    const unsigned seed = 977;
    std::printf("[ seed     ] %u\n", seed);
    std::mt19937 random(seed);
    auto below = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    sandbox::SandboxOptions options = testsupport::SandboxDefaults();
    options.seed = seed;
    options.itemCount = 200;
    options.errorShare = 0.10;
    options.dropShare = 0.05;
    options.garbageShare = 0.05;
    options.hangShare = 0.01;
    options.hangLimitSeconds = 2;
    const auto started = testsupport::StartSandbox(options);
    ASSERT_TRUE(started);
    const sandbox::SandboxServer& faulty = *started;
    Endpoints endpoints = testsupport::SandboxEndpoints(faulty, 1);
    endpoints.mallHost = "mall.example";
    SetCurrentEndpoints(endpoints);
    credentials_ = faulty.Credentials();
    Configure(PackageLayout::Version5, PictureMode::AllDescriptionPictures);

    std::vector<std::shared_ptr<JobState>> jobs;
    {
        GenerationJob job(list_, log_, settings_, events_, credentials_);
        const int kRuns = 6;
        for (int run = 0; run < kRuns; ++run) {
            SCOPED_TRACE("run " + std::to_string(run));
            job.WaitForWorkers();
            list_.Clear();
            for (int i = 0; i < 25; ++i) {
                const auto& item = faulty.Catalog().Items()[static_cast<std::size_t>(run * 25 + i)];
                list_.AppendRow({item.title, item.price, "", item.id});
            }
            const std::set<std::string> before = IdsOf(list_);
            ASSERT_EQ(job.StartRun(SavePath(run)), StartResult::Started);
            jobs.push_back(job.CurrentJob());
            std::this_thread::sleep_for(std::chrono::milliseconds(below(1500)));
            if (run == kRuns - 1) break;  // the job goes with the run still going
            if (below(3) == 0) job.TogglePause();
            std::this_thread::sleep_for(std::chrono::milliseconds(below(300)));
            job.StopRun(below(2) == 0 ? StopAnswer::Yes : StopAnswer::No);
            if (!events_.WaitFinished(static_cast<std::size_t>(run + 1),
                                      std::chrono::seconds(60))) {
                ADD_FAILURE() << "the run did not end";
                break;
            }
            if (job.PauseCaption() == ResumeCaption()) job.TogglePause();
            CheckRun(events_.At(static_cast<std::size_t>(run)), run, before, jobs.back());
        }
    }
    // The destructor stopped the last run and joined every worker.
    for (const auto& state : jobs) {
        for (const std::thread& worker : state->workers) EXPECT_FALSE(worker.joinable());
    }
    EXPECT_LE(events_.FinishedCount(), jobs.size());
    EXPECT_GE(events_.FinishedCount() + 1, jobs.size());
}

}  // namespace
}  // namespace tessaloom
