// tessaloom-cli: the subcommands under one parser.
#include <CLI/CLI.hpp>

#include "cmdline/command_line.h"
#include "commands.h"

namespace tessaloom {

// The two flags exclude each other, so the parser rejects a command line that gives both.
void AddVerbosityOptions(CLI::App& command, bool& quiet, bool& verbose) {
    CLI::Option* quietFlag = command.add_flag(
        "-q,--quiet", quiet, "Say only errors and the closing summary on standard error");
    CLI::Option* verboseFlag = command.add_flag("-v,--verbose", verbose,
                                                "Show the activity log on standard error as well");
    quietFlag->excludes(verboseFlag);
}

// Quiet is checked first; with neither flag set the result is Normal.
cli::Verbosity VerbosityOf(bool quiet, bool verbose) {
    return quiet     ? cli::Verbosity::Quiet
           : verbose ? cli::Verbosity::Verbose
                     : cli::Verbosity::Normal;
}

int RunCliProgram(const std::vector<std::string>& args) {
    CLI::App program("Collects item addresses into list files and makes data packages of them.",
                     "tessaloom-cli");
    cmdline::SetUpProgram(program);
    // Exactly one subcommand must be given.
    program.require_subcommand(1, 1);
    program.footer("Run 'tessaloom-cli COMMAND --help' for the options of a command.");
    GenerateArguments generate;
    CollectArguments collect;
    CLI::App& generateCommand = AddGenerateCommand(program, generate);
    CLI::App& collectCommand = AddCollectCommand(program, collect);
    // A code of zero or more from Parse ends the program with that code before either command
    // runs; a negative code means go on.
    if (const int code = cmdline::Parse(program, args); code >= 0) return code;
    if (generateCommand.parsed()) return RunGenerate(generateCommand, generate);
    // Since exactly one subcommand is required, a parse that did not pick generate picked collect.
    return RunCollect(collectCommand, collect);
}

int RunGenerateCommand(std::vector<std::string> args) {
    // Putting the subcommand's name first lets this entry point reuse the whole parser, so its
    // options and checks match those of the generate subcommand.
    args.insert(args.begin(), "generate");
    return RunCliProgram(args);
}

int RunCollectCommand(std::vector<std::string> args) {
    args.insert(args.begin(), "collect");
    return RunCliProgram(args);
}

}  // namespace tessaloom
