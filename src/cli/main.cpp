#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "web/web_client.h"

namespace {

void PrintUsage() {
    std::fputs(
        "usage: tessaloom-cli COMMAND [OPTIONS]\n"
        "\n"
        "commands:\n"
        "  collect   collect the items behind an address into a list file\n"
        "  generate  generate a data package from a list file\n"
        "\n"
        "Run 'tessaloom-cli COMMAND --help' for the options of a command.\n",
        stderr);
}

}  // namespace

int main(int argc, char** argv) {
    tessaloom::InitWebGlobal();
    if (argc < 2) {
        PrintUsage();
        return 2;
    }
    std::string command = argv[1];
    std::vector<std::string> args(argv + 2, argv + argc);
    if (command == "generate") return tessaloom::RunGenerateCommand(std::move(args));
    if (command == "collect") return tessaloom::RunCollectCommand(std::move(args));
    if (command == "--help" || command == "-h" || command == "help") {
        PrintUsage();
        return 0;
    }
    std::fprintf(stderr, "tessaloom-cli: unknown command '%s'\n", command.c_str());
    PrintUsage();
    return 2;
}
