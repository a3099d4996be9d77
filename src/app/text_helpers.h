#pragma once

#include <string>
#include <string_view>

namespace tessaloom {

// Every byte as "%" and two upper-case hexadecimal digits: "a b" gives "%61%20%62".
std::string PercentEncodeAll(std::string_view text);

}  // namespace tessaloom
