#include "package/run_interfaces.h"

#include <utility>

#if __has_include("itemservice/item_info.h")
#include "itemservice/item_info.h"
#define TESSALOOM_HAVE_ITEM_INFO 1
#endif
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
#ifdef TESSALOOM_HAVE_ITEM_INFO
        return FetchItemInfo(itemNumber, credential);
#else
        (void)itemNumber;
        (void)credential;
        return std::string();
#endif
    };
    services.fetchPicture = [](const std::string& url) {
        WebRequest request;
        request.url = url;
        return WebClient::Fetch(request);
    };
    return services;
}

}  // namespace tessaloom
