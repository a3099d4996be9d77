// One picture an item was written without: which of its pictures it was and why it is missing.
#pragma once

#include <string>

namespace tessaloom {

struct MissingPicture {
    enum class Kind { Main, Property };
    Kind kind = Kind::Main;
    int index = 0;      // 1-based among the item's pictures of its kind
    int count = 0;      // the item's pictures of that kind
    std::string cause;  // GBK, as the picture's log line gives it
};

}  // namespace tessaloom
