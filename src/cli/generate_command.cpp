#include <cstdio>

#include "commands.h"

namespace tessaloom {

int RunGenerateCommand(std::vector<std::string>) {
    std::fputs("tessaloom-cli generate: not built yet\n", stderr);
    return 2;
}

}  // namespace tessaloom
