// How often a text holds another, counted without overlaps (log files, terminal output).
#pragma once

#include <string>

namespace tessaloom::testsupport {

inline int CountOf(const std::string& text, const std::string& what) {
    int count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + what.size())) {
        ++count;
    }
    return count;
}

}  // namespace tessaloom::testsupport
