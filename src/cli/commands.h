// The subcommands of tessaloom-cli. Each takes the arguments after its name and returns the
// process exit code.
#pragma once

#include <string>
#include <vector>

namespace tessaloom {

int RunGenerateCommand(std::vector<std::string> args);
int RunCollectCommand(std::vector<std::string> args);

}  // namespace tessaloom
