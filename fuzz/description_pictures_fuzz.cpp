// The rewriting of description pictures on any description text, every picture mode and failure
// policy, with downloads that answer fixed bytes or nothing and writes that go nowhere: the run
// goes on to the end, asks only for web addresses, names files inside the picture folder,
// and leaves a description of whole characters whole.
#include <fuzzer/FuzzedDataProvider.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "app/credentials.h"
#include "fuzz_support.h"
#include "listing/item_list.h"
#include "package/job_state.h"
#include "package/pictures.h"
#include "package/run_context.h"
#include "package/run_interfaces.h"
#include "support/activity_log.h"
#include "support/gbk_text.h"
#include "web/web_result.h"

namespace {

using namespace tessaloom;

class DiscardingLog final : public ActivityLog {
public:
    void Append(std::string_view) override {}
};

class SilentEvents final : public RunEvents {
public:
    void RunFinished(const RunSummary&) override {}
    void ShowMessage(const std::string&) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string pictureFolder = fuzz::ScratchFolder() + "/pictures";
    FuzzedDataProvider input(data, size);
    const auto mode = static_cast<PictureMode>(input.ConsumeIntegralInRange(1, 2));
    const auto policy = static_cast<PictureFailurePolicy>(input.ConsumeIntegralInRange(0, 3));
    const bool taobaoOnly = input.ConsumeBool();
    // Bit n: whether download n answers (a picture) or fails (nothing).
    const std::uint32_t answers = input.ConsumeIntegral<std::uint32_t>();
    const std::string title = input.ConsumeRandomLengthString(24);
    const std::string desc = input.ConsumeRemainingBytesAsString();

    // The folder named after the title stays one folder inside the picture folder.
    const std::string folderName = GbkToUtf8(DescriptionFolderName(title));
    FUZZ_CHECK(folderName.find('/') == std::string::npos);
    FUZZ_CHECK(folderName != "." && folderName != "..");

    ItemList list;
    DiscardingLog log;
    SilentEvents events;
    CredentialList credentials;
    SettingsPage page;
    page.taobaoSpaceOnly.checked = taobaoOnly;
    ProgramOptions program;
    program.pictureMode = mode;
    program.pictureFailurePolicy = policy;
    FixedSettings settings(page, program);
    int downloads = 0;
    RunServices services;
    services.fetchPicture = [&](const std::string& url) {
        FUZZ_CHECK(url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0);
        const bool ok = (answers >> (downloads++ % 32)) & 1;
        WebResult result;
        result.status = ok ? 200 : 404;
        if (ok) result.body.assign("\xFF\xD8\xFF\xE0picture", 11);
        return result;
    };
    services.writePicture = [&](const std::string& path, std::string_view) {
        FUZZ_CHECK(path.rfind(pictureFolder + "/", 0) == 0);
        FUZZ_CHECK(path.find("/../") == std::string::npos);
        return std::string();
    };
    services.pacing.pauses[0] = services.pacing.pauses[1] = std::chrono::milliseconds(0);
    RunContext run(list, log, settings, events, credentials,
                   {.job = std::make_shared<JobState>(1),
                    .services = services,
                    .pictureFolder = pictureFolder});

    // The matchers are compiled once; each use starts afresh.
    static WorkerState worker;
    worker.record = ItemRecord{};
    worker.thread = 1;
    worker.row = 1;
    worker.itemNumber = "1";
    worker.record.title = "T";  // one folder for every input
    worker.record.desc = desc;
    FUZZ_CHECK(DescriptionPictures(worker, run) == Flow::Go);
    if (fuzz::IsWellFormedGbk(desc)) FUZZ_CHECK(fuzz::IsWellFormedGbk(worker.record.desc));
    return 0;
}
