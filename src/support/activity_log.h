// The activity log as the core sees it: a sink for finished lines.
#pragma once

#include <string_view>

namespace tessaloom {

class ActivityLog {
public:
    virtual ~ActivityLog() = default;
    // One whole line as the program holds it: GBK, starting with DateTimeText() and ending in
    // CR LF. Callable from any thread.
    virtual void Append(std::string_view line) = 0;
};

}  // namespace tessaloom
