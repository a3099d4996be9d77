// Element text as the platform escapes it: "&", "<", ">" and the double quote as entities,
// every other byte (GBK included) as it is. The sandbox writes its answers with it and the
// benchmarks build their fixtures with it.
#pragma once

#include <string>
#include <string_view>

namespace tessaloom {

std::string XmlEscape(std::string_view text);

}  // namespace tessaloom
