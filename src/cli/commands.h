// The subcommands of tessaloom-cli. Each adds its options to the program's parser and does
// its work once the arguments are parsed, returning the process exit code.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/endpoints.h"
#include "cli_support.h"
#include "listing/capture_mode.h"

namespace CLI {
class App;
}

namespace tessaloom {

struct GenerateArguments {
    std::string list;
    std::string out;
    std::optional<std::string> options;
    bool append = false;     // add to an existing package
    bool overwrite = false;  // replace an existing package
    std::optional<std::string> log;
    std::optional<std::string> remaining;
    bool quiet = false;
    bool verbose = false;
    EndpointOverrides endpoints;
};

struct CollectArguments {
    CaptureMode mode = CaptureMode::NoMode;
    std::string address;
    std::string out;
    std::optional<std::string> log;
    bool append = false;
    bool quiet = false;
    bool verbose = false;
    EndpointOverrides endpoints;
};

// --quiet and --verbose, which exclude each other.
void AddVerbosityOptions(CLI::App& command, bool& quiet, bool& verbose);
cli::Verbosity VerbosityOf(bool quiet, bool verbose);

CLI::App& AddGenerateCommand(CLI::App& program, GenerateArguments& arguments);
int RunGenerate(const CLI::App& command, const GenerateArguments& arguments);
CLI::App& AddCollectCommand(CLI::App& program, CollectArguments& arguments);
int RunCollect(const CLI::App& command, const CollectArguments& arguments);

// The whole program: args are the arguments after the program's name.
int RunCliProgram(const std::vector<std::string>& args);
// One subcommand with the arguments after its name.
int RunGenerateCommand(std::vector<std::string> args);
int RunCollectCommand(std::vector<std::string> args);

}  // namespace tessaloom
