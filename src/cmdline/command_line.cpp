/*
 * Builds and runs the CLI11 parsers. SetUpProgram sets the shared flags and policy.
 * AddEndpointOptions registers options whose callbacks write into an EndpointOverrides, which
 * ApplyEndpointOptions then resolves into the process's endpoints. Parse maps CLI11's outcome to
 * an exit code. On an error it takes the deepest parsed subcommand, finds the first argument that
 * names nothing known, and asks Suggestion for the nearest name by edit distance.
 */
#include "command_line.h"

#include <algorithm>
#include <cstdio>
#include <iostream>

#include "app/program_folder.h"
#include "web/web_client.h"

namespace tessaloom::cmdline {
namespace {

// Width of the option column in the help text; SetUpProgram sets it on the formatter.
constexpr std::size_t kHelpColumn = 30;

// The (sub)command the arguments chose: the deepest one that was parsed.
const CLI::App& ChosenCommand(const CLI::App& app) {
    const CLI::App* chosen = &app;
    for (;;) {
        // get_subcommands() without a filter lists only the subcommands that were parsed, so the
        // walk follows the chain the user typed.
        const std::vector<CLI::App*> subcommands = chosen->get_subcommands();
        if (subcommands.empty()) return *chosen;
        chosen = subcommands.front();
    }
}

// "tessaloom-cli generate" for a subcommand, "tessaloom-cli" for the program.
std::string CommandName(const CLI::App& app) {
    std::string name = app.get_name();
    for (const CLI::App* parent = app.get_parent(); parent; parent = parent->get_parent()) {
        name = parent->get_name() + " " + name;
    }
    return name;
}

// Levenshtein distance kept in one rolling row: row[j] is the distance from a's first i characters
// to b's first j, and diagonal holds the previous row's row[j-1]. "--lsit" against "--list" gives
// 2, because a swap counts as two substitutions.
std::size_t EditDistance(std::string_view a, std::string_view b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

bool LooksLikeOption(std::string_view arg) {
    // A lone "-" is not an option, and neither is a negative number such as "-5".
    if (arg.size() < 2 || arg[0] != '-') return false;
    const char next = arg[1];
    return next == '-' || (next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z');
}

bool IsKnownOption(const CLI::App& app, std::string_view name) {
    // Options of parent commands count too, so a global option given after a subcommand is not
    // reported.
    for (const CLI::App* at = &app; at; at = at->get_parent()) {
        for (const CLI::Option* option : at->get_options()) {
            if (option->check_name(std::string(name))) return true;
        }
    }
    return false;
}

bool IsSubcommand(const CLI::App& app, std::string_view name) {
    for (const CLI::App* sub : app.get_subcommands({})) {
        if (sub->get_name() == name) return true;
    }
    return false;
}

// The first argument that names no option (or, where a subcommand is still to be chosen, no
// subcommand); empty when every argument is known.
std::string FirstUnknown(const CLI::App& chosen, const std::vector<std::string>& args) {
    // An empty filter lists every declared subcommand. Where there are any, plain arguments must
    // be subcommand names; otherwise they are values and go unchecked.
    const bool choosingSubcommand = chosen.get_subcommands({}).size() > 0;
    for (const std::string& arg : args) {
        // Everything after "--" is positional.
        if (arg == "--") break;
        if (LooksLikeOption(arg)) {
            // "--timeout=5" is looked up as "--timeout". Without '=', find returns npos and the
            // whole argument is kept.
            const std::string name = arg.substr(0, arg.find('='));
            if (!IsKnownOption(chosen, name)) return name;
        } else if (choosingSubcommand && !IsSubcommand(chosen, arg)) {
            return arg;
        }
    }
    return {};
}

// Every occurrence of an option is checked, not only the one that wins.
CLI::Validator Check(bool (*valid)(std::string_view), const std::string& needs) {
    return CLI::Validator(
        [valid, needs](const std::string& value) {
            // An empty string tells CLI11 that the value passed.
            return valid(value) ? std::string() : needs + ", not '" + value + "'";
        },
        "");
}

bool ValidTimeout(std::string_view text) {
    int seconds = 0;
    return ParseTimeoutOption(text, seconds);
}

void AddOptionalText(CLI::App& app, const std::string& name, std::optional<std::string>& target,
                     const std::string& help, const std::string& type,
                     const CLI::Validator& check) {
    // The callback keeps a reference to target, so the overrides must outlive parsing.
    app.add_option_function<std::string>(
           name, [&target](const std::string& value) { target = value; }, help)
        ->type_name(type)
        ->check(check);
}

}  // namespace

const char* ProgramVersion() { return TESSALOOM_VERSION; }

void SetUpProgram(CLI::App& app) {
    app.set_version_flag("--version", std::string(app.get_name()) + " " + ProgramVersion(),
                         "Print the version and exit");
    app.set_help_flag("-h,--help", "Print this help and exit");
    // option_defaults only reach options added afterwards, so this must run before
    // AddEndpointOptions. With TakeLast, "--timeout 5 --timeout 9" yields 9.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.get_formatter()->column_width(kHelpColumn);
}

void AddEndpointOptions(CLI::App& app, EndpointOverrides& overrides) {
    app.add_option_function<std::string>(
           "--home", [&overrides](const std::string& value) { overrides.home = value; },
           "The program folder: options, endpoint settings, default package")
        ->envname("TESSALOOM_HOME")
        ->type_name("FOLDER");
    const CLI::Validator host =
        Check(ValidHostOption, "needs host, host:port or https://host:port");
    AddOptionalText(app, "--config-base", overrides.configBase,
                    "Where the preset information is read: http:// address, file: or folder", "URL",
                    Check(ValidConfigBaseOption, "needs an address or a folder"));
    AddOptionalText(app, "--gateway-host", overrides.gatewayHost, "The open-platform gateway",
                    "HOST[:PORT]", host);
    AddOptionalText(app, "--proxy-host", overrides.proxyHost, "The item-info proxy", "HOST[:PORT]",
                    host);
    AddOptionalText(app, "--item-host", overrides.itemHost, "The marketplace's item pages",
                    "HOST[:PORT]", host);
    AddOptionalText(app, "--mall-host", overrides.mallHost, "The mall's item pages", "HOST[:PORT]",
                    host);
    AddOptionalText(app, "--timeout", overrides.timeout, "Seconds a request may take", "SECONDS",
                    Check(ValidTimeout, "needs a whole number of seconds from 1 to 86400"));
    app.add_option_function<std::string>(
           "--ca-file", [&overrides](const std::string& value) { overrides.caFile = value; },
           "Certificates (PEM) trusted besides the system's, for HTTPS")
        ->type_name("PEM");
}

bool ApplyEndpointOptions(const EndpointOverrides& overrides, std::string& error) {
    // The trust file is installed before the endpoints are resolved. On either failure the
    // function returns false before SetCurrentEndpoints is called.
    if (overrides.caFile) {
        std::string trustError;
        if (!SetTrustedCertificateFile(*overrides.caFile, trustError) ||
            overrides.caFile->empty()) {
            error =
                "--ca-file: " + (trustError.empty() ? std::string("needs a PEM file") : trustError);
            return false;
        }
    }
    Endpoints endpoints;
    if (!ResolveEndpoints(overrides, endpoints, error)) return false;
    SetCurrentEndpoints(endpoints);
    return true;
}

std::string Suggestion(const CLI::App& app, std::string_view unknown) {
    std::vector<std::string> candidates;
    // An unknown option is compared with every long name of this command and its parents, in
    // "--name" form; anything else is compared with this command's subcommand names.
    if (LooksLikeOption(unknown)) {
        for (const CLI::App* at = &app; at; at = at->get_parent()) {
            for (const CLI::Option* option : at->get_options()) {
                for (const std::string& name : option->get_lnames())
                    candidates.push_back("--" + name);
            }
        }
    } else {
        for (const CLI::App* sub : app.get_subcommands({})) candidates.push_back(sub->get_name());
    }
    std::string best;
    std::size_t bestDistance = 0;
    for (const std::string& candidate : candidates) {
        const std::size_t distance = EditDistance(unknown, candidate);
        // Strict less-than keeps the earlier candidate on a tie. With no candidates, best stays
        // empty and the result is empty.
        if (best.empty() || distance < bestDistance) {
            best = candidate;
            bestDistance = distance;
        }
    }
    // The allowed distance is at least 2, or a third of the input's length. So "--lsit" (6
    // characters, distance 2) gets "--list", and a 12-character typo may be off by 4.
    const std::size_t nearEnough = std::max<std::size_t>(2, unknown.size() / 3);
    return bestDistance <= nearEnough ? best : std::string();
}

int UsageError(const CLI::App& app, const std::string& message) {
    const std::string name = CommandName(app);
    std::fprintf(stderr, "%s: %s\nRun '%s --help' for the options.\n", name.c_str(),
                 message.c_str(), name.c_str());
    // Flushed so the message is written before the caller exits with the returned code.
    std::fflush(stderr);
    return kExitUsage;
}

int Parse(CLI::App& app, const std::vector<std::string>& args) {
    // CLI11 takes the arguments last first.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        app.parse(reversed);
        return -1;
    } catch (const CLI::Success& success) {
        // CLI11 throws Success for --help and --version; exit prints the text and returns the
        // code.
        const int code = app.exit(success, std::cout, std::cerr);
        std::cout.flush();
        return code;
    } catch (const CLI::ParseError& error) {
        // The message and the suggestion use the deepest parsed subcommand's name and options.
        const CLI::App& chosen = ChosenCommand(app);
        const std::string unknown = FirstUnknown(chosen, args);
        // When every argument is known, for example because a value is missing or invalid, CLI11's
        // own message is shown.
        if (unknown.empty()) return UsageError(chosen, error.what());
        const bool isOption = LooksLikeOption(unknown);
        std::string message = (isOption ? "unknown option '" : "unknown command '") + unknown + "'";
        if (const std::string near = Suggestion(chosen, unknown); !near.empty()) {
            message += "; did you mean '" + near + "'?";
        }
        return UsageError(chosen, message);
    }
}

}  // namespace tessaloom::cmdline
