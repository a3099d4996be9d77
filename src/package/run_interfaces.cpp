/*
 * Supplies the run's production seams and two pieces of process-wide state, each guarded by its
 * own mutex: a fixed settings holder and the default retry pacing. ProductionServices copies the
 * pacing at the moment it is called, so a later SetDefaultRetryPacing does not reach services
 * already made.
 */
#include "package/run_interfaces.h"

#include <utility>

#include "itemservice/item_info.h"
#include "package/picture_file.h"
#include "web/web_client.h"

namespace tessaloom {

FixedSettings::FixedSettings(SettingsPage page, ProgramOptions program)
    : page_(std::move(page)), program_(program) {}

// Returns a copy made under the lock, so a worker never reads a page that SetPage is halfway
// through replacing.
SettingsPage FixedSettings::Page() const {
    std::lock_guard lock(mutex_);
    return page_;
}

ProgramOptions FixedSettings::Program() const {
    std::lock_guard lock(mutex_);
    return program_;
}

void FixedSettings::SetPage(SettingsPage page) {
    std::lock_guard lock(mutex_);
    page_ = std::move(page);
}

void FixedSettings::SetProgram(ProgramOptions program) {
    std::lock_guard lock(mutex_);
    program_ = program;
}

namespace {

std::mutex g_pacingMutex;
// Starts as RetryPacing's defaults until a test replaces it.
RetryPacing g_pacing;

}  // namespace

void SetDefaultRetryPacing(const RetryPacing& pacing) {
    std::lock_guard lock(g_pacingMutex);
    g_pacing = pacing;
}

RetryPacing DefaultRetryPacing() {
    std::lock_guard lock(g_pacingMutex);
    return g_pacing;
}

// Counts only grouped items, so it can be smaller than failureCount. For example, groups of 2 and
// 1 items give 3, while failureCount may be 5 when 2 items were never reached.
int RunSummary::FailedItems() const {
    int count = 0;
    for (const FailureGroup& group : failures) count += static_cast<int>(group.itemNumbers.size());
    return count;
}

RunServices ProductionServices() {
    RunServices services;
    services.fetchItem = [](const std::string& itemNumber, const Credential& credential,
                            AnswerRoom& room) {
        return ItemInfoExchange(itemNumber, credential, &room);
    };
    services.fetchPicture = [](const std::string& url) {
        WebRequest request;
        request.url = url;
        request.maxBodyBytes = kPictureCap;
        return WebClient::Exchange(request);
    };
    services.writePicture = [](const std::string& path, std::string_view bytes) {
        return WritePictureFile(path, bytes);
    };
    services.pacing = DefaultRetryPacing();
    // With the pool on, fetchPicture above serves only runs whose services turn the pool off.
    services.picturePool = true;
    return services;
}

}  // namespace tessaloom
