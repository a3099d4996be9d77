#include "package/run_context.h"

#include "app/time_text.h"
#include "support/activity_log.h"
#include "support/md5.h"

namespace tessaloom {

std::string PictureNames::Claim(const std::string& text) {
    std::lock_guard lock(mutex_);
    std::string name = Md5Hex(text);
    for (int n = 2; !taken_.insert(name).second; ++n) {
        name = Md5Hex(text + "#" + std::to_string(n));
    }
    return name;
}

WorkerState::WorkerState() {
    // The address may begin "http://", "https://" or "//" (the item page's own scheme).
    pictureTagMatcher.Create("<IMG .*?\"(?:https?:)?//(.*?)\".*?>");
    backgroundMatcher.Create("background=\"\"(?:https?:)?//(.*?)\"\"");
    characterMatcher.Create("([\\u4e00-\\u9fa5])");
}

void RunContext::Log(const std::string& line) const { log.Append(DateTimeText() + line); }

}  // namespace tessaloom
