#include <cstdio>

#include "commands.h"

namespace tessaloom {

int RunCollectCommand(std::vector<std::string>) {
    std::fputs("tessaloom-cli collect: not built yet\n", stderr);
    return 2;
}

}  // namespace tessaloom
