// The addresses of description pictures as descriptions write them: "http://", "https://" in
// any letter case, protocol-relative "//" (taking the item page's scheme), and quoted text that
// only looks like an address. Downloads and writes go through the run's seams, so the test
// sees every address asked for and the description that results.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/credentials.h"
#include "common/recording_events.h"
#include "common/recording_log.h"
#include "common/temp_folder.h"
#include "listing/item_list.h"
#include "package/job_state.h"
#include "package/pictures.h"
#include "package/run_context.h"
#include "package/run_interfaces.h"

namespace tessaloom {
namespace {

struct AddressCase {
    const char* description;
    const char* pageScheme;
    std::vector<std::string> requested;  // each picture is asked for twice
    const char* remoteLeft;              // a remote address still in the description, or ""
};

TEST(DescriptionAddresses, EachPrefixIsRequestedWithItsSchemeAndReplacedWhole) {
    const std::vector<AddressCase> cases = {
        {R"(<IMG src="http://a.example/1.jpg">)",
         "http://",
         {"http://a.example/1.jpg", "http://a.example/1.jpg"},
         ""},
        {R"(<IMG src="HTTPS://a.example/1.jpg">)",
         "http://",
         {"https://a.example/1.jpg", "https://a.example/1.jpg"},
         ""},
        {R"(<IMG src="//a.example/1.jpg">)",
         "https://",
         {"https://a.example/1.jpg", "https://a.example/1.jpg"},
         ""},
        {R"(<IMG src="//a.example/1.jpg">)",
         "http://",
         {"http://a.example/1.jpg", "http://a.example/1.jpg"},
         ""},
        // Quoted text with something else before "//" is no prefix: the real address after it
        // is the one asked for, and the look-alike stays as it was.
        {R"(<IMG src="+ttp://a.example/1.jpg"><IMG src="https://a.example/1.jpg">)",
         "http://",
         {"https://a.example/1.jpg", "https://a.example/1.jpg"},
         "+ttp://a.example/1.jpg"},
    };
    for (const AddressCase& c : cases) {
        SCOPED_TRACE(c.description);
        testsupport::TempFolder folder;
        ItemList list;
        testsupport::RecordingLog log;
        testsupport::RecordingEvents events;
        CredentialList credentials;
        ProgramOptions program;
        program.pictureMode = PictureMode::AllDescriptionPictures;
        program.pictureFailurePolicy = PictureFailurePolicy::Keep;
        FixedSettings settings(SettingsPage{}, program);
        std::vector<std::string> requested;
        RunServices services;
        services.fetchPicture = [&](const std::string& url) {
            requested.push_back(url);
            WebResult result;
            result.status = 200;
            result.body.assign("\xFF\xD8\xFF\xE0picture", 11);
            return result;
        };
        services.writePicture = [](const std::string&, std::string_view) { return std::string(); };
        services.pacing.pauses[0] = services.pacing.pauses[1] = std::chrono::milliseconds(0);
        RunContext run(list, log, settings, events, credentials,
                       {.job = std::make_shared<JobState>(1),
                        .services = services,
                        .pictureFolder = folder.File("pictures")});

        WorkerState worker;
        worker.thread = 1;
        worker.row = 1;
        worker.itemNumber = "1";
        worker.itemPageScheme = c.pageScheme;
        worker.record.title = "T";
        worker.record.desc = c.description;
        ASSERT_EQ(DescriptionPictures(worker, run), Flow::Go);
        EXPECT_EQ(requested, c.requested);
        // Every real address became the local file's; only a look-alike stays.
        const std::string& desc = worker.record.desc;
        EXPECT_NE(desc.find("file://"), std::string::npos) << desc;
        std::size_t remote = 0;
        for (std::size_t at = desc.find("a.example"); at != std::string::npos;
             at = desc.find("a.example", at + 1)) {
            ++remote;
        }
        EXPECT_EQ(remote, *c.remoteLeft != '\0' ? 1u : 0u) << desc;
        if (*c.remoteLeft != '\0') {
            EXPECT_NE(desc.find(c.remoteLeft), std::string::npos) << desc;
        }
    }
}

}  // namespace
}  // namespace tessaloom
