/*
 * Sets up the console and web layer, turns the arguments into UTF-8 strings, drops the program
 * name and runs the CLI.
 */
#include <string>
#include <vector>

#include "commands.h"
#include "platform/platform.h"
#include "web/web_client.h"

int main(int argc, char** argv) {
    tessaloom::platform::PrepareConsole();
    tessaloom::InitWebGlobal();
    std::vector<std::string> args = tessaloom::platform::Utf8Arguments(argc, argv);
    if (!args.empty()) args.erase(args.begin());
    return tessaloom::RunCliProgram(args);
}
