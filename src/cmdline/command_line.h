// The command lines of tessaloom, tessaloom-cli and tessaloom-sandbox, parsed with CLI11:
// --help on standard output, --version from the build, errors on standard error with exit
// code 2 and a suggestion for a mistyped option, and the endpoint options every program that
// talks to the services takes.
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "app/endpoints.h"

namespace tessaloom::cmdline {

constexpr int kExitUsage = 2;

// The program's version, as the build names it.
const char* ProgramVersion();

// The settings every program's parser shares: --version, a later occurrence of an option
// winning over an earlier one, and the help's line width.
void SetUpProgram(CLI::App& app);

// Adds --home (also read from TESSALOOM_HOME), --config-base, --gateway-host, --proxy-host,
// --item-host, --mall-host and --timeout; the values are checked when they are applied.
void AddEndpointOptions(CLI::App& app, EndpointOverrides& overrides);
// Resolves and installs the endpoints for the process; false with a message on a bad value.
bool ApplyEndpointOptions(const EndpointOverrides& overrides, std::string& error);

// Parses args (without the program name). Returns -1 when the program is to go on; otherwise
// the exit code, with --help or --version printed on standard output (0) or the error on
// standard error (2), naming `program` and the subcommand that was chosen.
int Parse(CLI::App& app, const std::vector<std::string>& args);

// "--list" for "--lsit": the option or subcommand of the chosen (sub)command nearest to an
// unknown argument, or empty when none is near enough to be meant.
std::string Suggestion(const CLI::App& app, std::string_view unknown);

// Prints "<program> [subcommand]: message" and the pointer to --help on standard error;
// returns kExitUsage.
int UsageError(const CLI::App& app, const std::string& message);

}  // namespace tessaloom::cmdline
