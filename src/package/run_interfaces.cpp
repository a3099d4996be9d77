#include "package/run_interfaces.h"

#include <utility>

#include "itemservice/item_info.h"
#include "package/picture_file.h"
#include "web/web_client.h"

namespace tessaloom {

FixedSettings::FixedSettings(SettingsPage page, ProgramOptions program)
    : page_(std::move(page)), program_(program) {}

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

RunServices ProductionServices() {
    RunServices services;
    services.fetchItem = [](const std::string& itemNumber, const Credential& credential) {
        return FetchItemInfo(itemNumber, credential);
    };
    services.fetchPicture = [](const std::string& url) {
        WebRequest request;
        request.url = url;
        return WebClient::Fetch(request);
    };
    services.writePicture = [](const std::string& path, std::string_view bytes) {
        return WritePictureFile(path, bytes);
    };
    return services;
}

}  // namespace tessaloom
